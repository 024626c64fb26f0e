#pragma once
// The NF-e serializer's inside, shared by the files that write each group of the
// document (escrita_*.cpp); only xml_writer.cpp and those files include it.
#include <libxml/xmlwriter.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/texto.hpp"
#include "nfe/modelo/chave.hpp"
#include "nfe/xml/xml_writer.hpp"

namespace zeb::nfe::escrita {

std::string Trim(const std::string& s);

// A value in which the ERP marked literal text with CDATA sections, in pieces: the text
// around the sections (cdata false) and each section's content up to its first "]]>"
// (cdata true; an unterminated section runs to the end).
std::vector<std::pair<std::string_view, bool>> PartesCdata(std::string_view v);
// The text such a value stands for: the pieces joined.
std::string TextoDeCdata(std::string_view v);
// Fixed notation with `casas` places (0..10) and ".", whatever the locale.
std::string FormatarDouble(double v, int casas);
bool DoubleTemMaisCasas(double v, int casas);

struct LiberaWriter {
  void operator()(xmlTextWriter* w) const { xmlFreeTextWriter(w); }
};
struct LiberaBuffer {
  void operator()(xmlBuffer* b) const { xmlBufferFree(b); }
};

constexpr int OBR = 1, OPC = 0;

// Builds the text; one instance per serialization.
class Gerador {
 public:
  Gerador(TNFe& nfe, const OpcoesXmlWriter& op, std::vector<std::string>& alertas)
      : nfe_(nfe), op_(op), alertas_(alertas), emitir_(!nfe.Lida) {
    buf_.reset(xmlBufferCreateSize(8192 + 1400 * nfe.Det.Count()));
    if (!buf_) throw ErroXmlWriter("Sem memória para gerar o XML");
    w_.reset(xmlNewTextWriterMemory(buf_.get(), 0));
    if (!w_) throw ErroXmlWriter("Sem memória para gerar o XML");
    pendente_.reserve(4096);
    abertos_.reserve(16);
  }

  std::string Gerar();

 private:
  TNFe& nfe_;
  const OpcoesXmlWriter& op_;
  std::vector<std::string>& alertas_;
  std::unique_ptr<xmlBuffer, LiberaBuffer> buf_;
  std::unique_ptr<xmlTextWriter, LiberaWriter> w_;
  std::string chave_;
  bool temIBSCBS_ = false;
  bool temIS_ = false;
  // Issuing a document built here: key, text preparation and the corrections of the
  // layout apply. A document that was read is written back as it was read.
  const bool emitir_;

  void Checar(int rc) {
    if (rc < 0) throw ErroXmlWriter("Erro ao gerar o XML da NF-e");
  }
  // Plain elements (leaves and groups without attributes) are composed here and handed
  // to the text writer in one raw piece before the next element that carries attributes:
  // the text writer's per-element bookkeeping was what dominated the serialization time.
  // Elements with attributes and the output buffer stay with the text writer.
  std::string pendente_;
  std::vector<std::pair<std::string, bool>> abertos_;  // tag, opened by the text writer
  void Descarregar() {
    if (pendente_.empty()) return;
    Checar(xmlTextWriterWriteRawLen(w_.get(), BAD_CAST pendente_.data(), static_cast<int>(pendente_.size())));
    pendente_.clear();
  }
  void Abrir(const char* tag) {
    pendente_ += '<';
    pendente_ += tag;
    pendente_ += '>';
    abertos_.emplace_back(tag, false);
  }
  void AbrirComAtributos(const char* tag) {
    Descarregar();
    Checar(xmlTextWriterStartElement(w_.get(), BAD_CAST tag));
    abertos_.emplace_back(tag, true);
  }
  void Fechar() {
    if (abertos_.empty()) throw ErroXmlWriter("Erro ao gerar o XML da NF-e: grupo fechado sem abertura");
    if (abertos_.back().second) {
      Descarregar();
      Checar(xmlTextWriterFullEndElement(w_.get()));
    } else {
      pendente_ += "</";
      pendente_ += abertos_.back().first;
      pendente_ += '>';
    }
    abertos_.pop_back();
  }
  void Atributo(const char* nome, const std::string& v) {
    Descarregar();
    Checar(xmlTextWriterWriteAttribute(w_.get(), BAD_CAST nome, BAD_CAST v.c_str()));
  }
  void Elemento(std::string_view tag, std::string_view v) {
    bool especial = false;
    for (char c : v)
      if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\r') {
        especial = true;
        break;
      }
    pendente_ += '<';
    pendente_ += tag;
    pendente_ += '>';
    if (!especial) {
      pendente_ += v;
    } else {
      // Text the ERP marked as CDATA goes out in CDATA sections; everything else,
      // including a "]]>" or markup outside a section, is escaped: outside text never
      // becomes structure.
      for (const auto& [parte, cdata] : PartesCdata(v)) {
        if (parte.empty()) continue;
        if (cdata) {
          pendente_ += "<![CDATA[";
          pendente_ += parte;
          pendente_ += "]]>";
          continue;
        }
        // the same escaping the text writer applies to content
        std::string texto(parte);
        xmlChar* e = xmlEncodeSpecialChars(nullptr, BAD_CAST texto.c_str());
        if (!e) throw ErroXmlWriter("Sem memória para gerar o XML");
        pendente_ += reinterpret_cast<const char*>(e);
        xmlFree(e);
      }
    }
    pendente_ += "</";
    pendente_ += tag;
    pendente_ += '>';
  }

  void Alerta(const char* id, std::string_view tag, const std::string& desc, const std::string& msg) {
    if (msg.empty()) return;
    std::string s = op_.FormatoAlerta;
    auto troca = [&](const std::string& de, const std::string& para) {
      for (size_t p = s.find(de); p != std::string::npos; p = s.find(de, p + para.size())) s.replace(p, de.size(), para);
    };
    troca("%TAG%", std::string(tag));
    troca("%ID%", id);
    troca("%MSG%", msg);
    troca("%DESCRICAO%", Trim(desc));
    alertas_.push_back(s);
  }

  // The field primitive: size checks, then write (mandatory always, optional when set).
  void Campo(const char* id, std::string_view tag, int min, int max, int oc, std::string_view valor, bool temValor,
             const char* desc, const std::string& alertaExtra = std::string()) {
    if (oc < 0 || (oc == OPC && !temValor)) return;
    // Values written as read (codes, identifiers) must still be text an XML parser takes.
    const std::string limpo = TextoParaXml(valor);
    if (!limpo.empty()) valor = limpo;
    size_t n = valor.find("<![CDATA[") == std::string_view::npos ? CaracteresUtf8(valor)
                                                                    : CaracteresUtf8(TextoDeCdata(valor));
    if (!temValor) {
      if (oc == OBR && min >= 1) Alerta(id, tag, desc, "Nenhum valor informado");
    } else if (static_cast<int>(n) < min && n >= 2) {
      Alerta(id, tag, desc, "Tamanho menor que o mínimo permitido [" + std::string(valor) + "]");
    } else if (max > 0 && static_cast<int>(n) > max) {
      Alerta(id, tag, desc, "Tamanho maior que o máximo permitido [" + std::string(valor) + "]");
    }
    if (!alertaExtra.empty()) Alerta(id, tag, desc, alertaExtra + " [" + std::string(valor) + "]");

    if (temValor)
      Elemento(tag, valor);
    else
      Elemento(tag, std::string_view());
  }

  void T(const char* id, std::string_view tag, int min, int max, int oc, const std::string& v, const char* desc = "") {
    if (oc == OPC && v.empty()) return;
    std::string p = emitir_ ? PrepararTexto(v, op_) : v;
    Campo(id, tag, min, max, oc, p, !p.empty(), desc);
  }
  // Digit strings (keys, codes): trimmed, non-digits give an alert.
  void Dig(const char* id, std::string_view tag, int min, int max, int oc, const std::string& v, const char* desc = "") {
    std::string p = Trim(v);
    bool invalido = !p.empty() && ApenasDigitos(p).size() != p.size();
    Campo(id, tag, min, max, oc, p, !p.empty(), desc, invalido ? "Conteúdo inválido" : "");
  }
  void N(const char* id, std::string_view tag, int min, int max, int oc, long long v, const char* desc = "") {
    if (oc == OPC && v == 0) return;
    std::string s = std::to_string(v < 0 ? -v : v);
    if (static_cast<int>(s.size()) < min) s.insert(0, static_cast<size_t>(min) - s.size(), '0');
    if (v < 0) s.insert(0, "-");
    bool tem = !(oc == OPC && v == 0);
    Campo(id, tag, min, max, oc, s, tem, desc);
  }
  void D(const char* id, std::string_view tag, int min, int max, int oc, Fixed4 v, int casas, const char* desc = "") {
    if (oc == OPC && v.Zero()) return;
    char buf[48];
    std::string_view s(buf, v.Formatar(buf, casas));
    Campo(id, tag, min + 1, max + 1, oc, s, true, desc,
          v.TemMaisCasasQue(casas) ? "Numero máximo de casas decimais permitidas " + std::to_string(casas) : "");
  }
  void Dd(const char* id, std::string_view tag, int min, int max, int oc, double v, int casas, const char* desc = "") {
    if (oc == OPC && v == 0) return;
    bool tem = true;
    std::string s = FormatarDouble(v, casas);
    Campo(id, tag, min + 1, max + 1, oc, s, tem, desc,
          DoubleTemMaisCasas(v, casas) ? "Numero máximo de casas decimais permitidas " + std::to_string(casas) : "");
  }
  void Dt(const char* id, std::string_view tag, int oc, const DataHora& d, const char* desc = "") {
    bool tem = d.TemData();
    Campo(id, tag, 10, 10, oc, tem ? d.DataISO() : std::string(), tem, desc);
  }
  template <typename E>
  void E_(const char* id, std::string_view tag, int oc, E v, const char* desc = "") {
    std::string s = CodigoDe(v);
    Campo(id, tag, 1, 6, oc, s, !s.empty(), desc);
  }

  // A date-time keeps the offset it was read with; otherwise the time-zone mode gives it.
  std::string DataHoraTZ(const DataHora& d) {
    if (d.temFuso) return d.DataHoraISO() + DataHora::TextoFuso(d.fusoMinutos);
    return d.DataHoraISO() + FusoHorario(op_.ModoFuso, nfe_.Ide.cUF, d, op_.FusoManual);
  }

  // The tag a CNPJ-only field of a read document was read from.
  TTagCNPJCPF SoCNPJ() const { return emitir_ ? TTagCNPJCPF::tcAutomatico : TTagCNPJCPF::tcCNPJ; }

  // CNPJ (more than 11 digits, or empty) or CPF; a read document keeps the tag and the
  // digits it had.
  void CNPJCPF(const char* id, const std::string& v, int oc, TTagCNPJCPF tag = TTagCNPJCPF::tcAutomatico) {
    std::string d = ApenasDigitos(v);
    if (!emitir_ && tag != TTagCNPJCPF::tcAutomatico) {
      const bool cnpj = tag == TTagCNPJCPF::tcCNPJ;
      const std::string t = zeb::Trim(v);
      Campo(id, cnpj ? "CNPJ" : "CPF", cnpj ? 14 : 11, cnpj ? 14 : 11, oc, t, !t.empty(), cnpj ? "CNPJ" : "CPF");
      return;
    }
    if (d.size() > 11 || d.empty()) {
      if (oc == OBR && !d.empty() && d.size() < 14) d.insert(0, 14 - d.size(), '0');
      bool invalido = !d.empty() && !DocumentoValido(d);
      Campo(id, "CNPJ", 14, 14, oc, d, !d.empty(), "CNPJ", invalido ? "Conteúdo inválido" : "");
    } else {
      if (d.size() < 11) d.insert(0, 11 - d.size(), '0');
      Campo(id, "CPF", 11, 11, oc, d, true, "CPF", DocumentoValido(d) ? "" : "Conteúdo inválido");
    }
  }
  static bool DocumentoValido(const std::string& d) {
    if (d.size() == 14) return d == std::string(14, '0') || CnpjValido(d);  // zeros: the builder's placeholder
    // A CPF of one repeated digit passes its check digits, and the layout takes it.
    if (d.size() == 11) return CpfValido(d) || d == std::string(11, d[0]);
    return false;
  }

  void Endereco(const TEndereco& e, bool emitente);
  void Ide();
  void Emit();
  void Avulsa();
  void Dest();
  void Local(const char* tag, const TLocal& l);
  void Det(TDetCollectionItem& d);
  void Prod(TProd& p);
  void Imposto(TDetCollectionItem& d);
  void ICMS(const TICMS& i);
  void ICMSNormal(const TICMS& i);
  void ICMSSimples(const TICMS& i);
  void FCP(const TICMS& i, bool comBase);
  void FCPST(const TICMS& i);
  void FCPSTRet(const TICMS& i);
  void Deson(const TICMS& i);
  void DesonST(const TICMS& i);
  void Efetivo(const TICMS& i);
  void Retido(const TICMS& i, bool grupoST);
  void ST(const TICMS& i, int casasMVA);
  void IPI(TDetCollectionItem& d);
  void II(const TDetCollectionItem& d);
  void PIS(const TImposto& i);
  void COFINS(const TImposto& i);
  void IBSCBS(const TIBSCBS& g);
  void IS(const TgIS& g);
  void Total();
  void Transp();
  void Cobr();
  void Pag();
  void InfAdic();
  void Cana();
  void RespTec();
  void Agro();
  void Assinatura();
  void Protocolo();
  bool ForcarRetido() const {
    switch (op_.ForcarGerarTagRejeicao938) {
      case TForcarGeracaoTag::fgtSempre: return true;
      case TForcarGeracaoTag::fgtSomenteProducao: return nfe_.Ide.tpAmb == TTipoAmbiente::taProducao;
      case TForcarGeracaoTag::fgtSomenteHomologacao: return nfe_.Ide.tpAmb == TTipoAmbiente::taHomologacao;
      default: return false;
    }
  }
};

}  // namespace zeb::nfe::escrita
