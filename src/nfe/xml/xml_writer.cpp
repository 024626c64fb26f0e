#include "nfe/xml/xml_writer.hpp"

#include <libxml/xmlwriter.h>
#include <openssl/sha.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string_view>

#include "base/texto.hpp"
#include "nfe/modelo/chave.hpp"
#include "nfe/modelo/uf.hpp"
#include "nfe/xml/xml_seguro.hpp"

namespace zeb::nfe {

// ---- options, time zone, text ---------------------------------------------------------

OpcoesXmlWriter OpcoesXmlWriter::De(const Configuracoes& cfg) {
  OpcoesXmlWriter o;
  o.QuebraDeLinha = cfg.WebServices.QuebradeLinha;
  o.FormatoAlerta = cfg.Geral.FormatoAlerta;
  o.CamposFatObrigatorios = cfg.Geral.CamposFatObrigatorios;
  o.ForcarGerarTagRejeicao938 = cfg.Geral.ForcarGerarTagRejeicao938;
  o.ModoFuso = cfg.WebServices.TimeZoneConf.ModoDeteccao;
  o.FusoManual = cfg.WebServices.TimeZoneConf.TimeZoneStr;
  o.Ambiente = cfg.WebServices.Ambiente;
  o.IdCSRT = cfg.RespTec.IdCSRT;
  o.CSRT = cfg.RespTec.CSRT;
  return o;
}

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long DiasCivis(int a, int m, int d) {
  a -= m <= 2;
  const long era = (a >= 0 ? a : a - 399) / 400;
  const long yoe = a - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
int DiaSemana(long dias) { return static_cast<int>((dias % 7 + 11) % 7); }  // 0 = Sunday

long NesimoDomingo(int ano, int mes, int n) {
  long d = DiasCivis(ano, mes, 1);
  while (DiaSemana(d) != 0) ++d;
  return d + 7L * (n - 1);
}

long Pascoa(int a) {
  int A = a % 19, b = a / 100, c = a % 100, d = b / 4, e = b % 4, f = (b + 8) / 25, g = (b - f + 1) / 3;
  int h = (19 * A + b - d - g + 15) % 30, i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
  int m = (A + 11 * h + 22 * l) / 451;
  int mes = (h + l - 7 * m + 114) / 31, dia = ((h + l - 7 * m + 114) % 31) + 1;
  return DiasCivis(a, mes, dia);
}

// Summer time season that began in October/November of `ano` (until the 2018/2019 one).
bool NoHorarioDeVerao(const DataHora& q) {
  if (q.ano < 1990 || q.ano > 2019) return false;
  long dia = DiasCivis(q.ano, q.mes, q.dia);
  auto inicio = [](int a) { return a >= 2018 ? NesimoDomingo(a, 11, 1) : NesimoDomingo(a, 10, 3); };
  auto fim = [](int a) {
    long f = NesimoDomingo(a, 2, 3);
    if (f == Pascoa(a) - 49) f += 7;  // Carnival Sunday
    return f;
  };
  if (q.ano <= 2018 && dia >= inicio(q.ano)) return true;
  return dia < fim(q.ano);
}

}  // namespace

std::string FusoTabelaUF(const std::string& uf, const DataHora& quando) {
  static const char* comVerao[] = {"MT", "MS", "GO", "MG", "ES", "RJ", "SP", "PR", "SC", "RS", "DF"};
  bool verao = false;
  for (const char* u : comVerao)
    if (uf == u) verao = NoHorarioDeVerao(quando);
  if (uf == "AC") return "-05:00";
  if (uf == "AM" || uf == "RR" || uf == "RO" || uf == "MT" || uf == "MS") return verao ? "-03:00" : "-04:00";
  return verao ? "-02:00" : "-03:00";
}

std::string FusoHorario(TTimeZoneModoDeteccao modo, int cUF, const DataHora& quando, const std::string& manual) {
  switch (modo) {
    case TTimeZoneModoDeteccao::tzTabelaUF: {
      std::string uf = CodigoParaUF(cUF);
      return FusoTabelaUF(uf.empty() ? "DF" : uf, quando);
    }
    case TTimeZoneModoDeteccao::tzManual:
      return manual;
    case TTimeZoneModoDeteccao::tzSistema:
    default: {
      std::time_t t = std::time(nullptr);
      std::tm tm{};
      localtime_r(&t, &tm);
      long off = tm.tm_gmtoff / 60;
      char b[32];
      std::snprintf(b, sizeof b, "%c%02ld:%02ld", off < 0 ? '-' : '+', std::labs(off) / 60, std::labs(off) % 60);
      return b;
    }
  }
}

namespace {

// Latin-1 letters with marks to their base letters; other characters unchanged.
const char* SemAcento(char32_t c) {
  static const char* tabela[] = {
      "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",  // C0-CF
      "D", "N", "O", "O", "O", "O", "O", "x", "O", "U", "U", "U", "U", "Y", "TH", "ss",  // D0-DF
      "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",  // E0-EF
      "d", "n", "o", "o", "o", "o", "o", "/", "o", "u", "u", "u", "u", "y", "th", "y"};  // F0-FF
  if (c >= 0xC0 && c <= 0xFF) return tabela[c - 0xC0];
  return nullptr;
}

}  // namespace

std::string PrepararTexto(const std::string& texto, const OpcoesXmlWriter& op) {
  // Most values are plain ASCII with single blanks and no line breaks: nothing to do.
  bool simples = !texto.empty() && texto.front() != ' ' && texto.back() != ' ';
  for (size_t i = 0; simples && i < texto.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(texto[i]);
    simples = c >= 0x20 && c < 0x80 && !(c == ' ' && i + 1 < texto.size() && texto[i + 1] == ' ');
  }
  if (simples) return texto;
  std::string s;
  s.reserve(texto.size());
  // accents and control characters
  for (size_t i = 0; i < texto.size();) {
    unsigned char c = static_cast<unsigned char>(texto[i]);
    if (c < 0x80) {
      if (op.RetirarAcentos && c < 0x20 && c != '\r' && c != '\n')
        s += ' ';
      else
        s += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t n = (c >= 0xF0) ? 4 : (c >= 0xE0) ? 3 : (c >= 0xC0) ? 2 : 1;
    if (i + n > texto.size()) n = texto.size() - i;
    if (op.RetirarAcentos && n == 2) {
      char32_t cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(texto[i + 1]) & 0x3F);
      if (const char* base = SemAcento(cp)) {
        s += base;
        i += 2;
        continue;
      }
    }
    s.append(texto, i, n);
    i += n;
  }
  if (op.RetirarEspacos) {
    std::string r;
    r.reserve(s.size());
    for (char c : s)
      if (!(c == ' ' && !r.empty() && r.back() == ' ')) r += c;
    s.swap(r);
  }
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      r += op.QuebraDeLinha;
    } else if (s[i] == '\n') {
      r += op.QuebraDeLinha;
    } else {
      r += s[i];
    }
  }
  size_t a = r.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = r.find_last_not_of(" \t");
  return r.substr(a, b - a + 1);
}

namespace {

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

constexpr double kPot10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};

std::string FormatarDouble(double v, int casas) {
  double x = v * kPot10[casas];
  if (std::fabs(x) < 9e15) {
    long long n = std::llround(x + (x >= 0 ? 1e-6 : -1e-6));
    bool neg = n < 0;
    unsigned long long a = neg ? static_cast<unsigned long long>(-n) : static_cast<unsigned long long>(n);
    char dig[32];
    auto r = std::to_chars(dig, dig + sizeof dig, a);
    std::string d(dig, r.ptr);
    if (d.size() <= static_cast<size_t>(casas)) d.insert(0, static_cast<size_t>(casas) + 1 - d.size(), '0');
    std::string s = neg ? "-" : "";
    s.append(d, 0, d.size() - static_cast<size_t>(casas));
    if (casas > 0) {
      s += '.';
      s.append(d, d.size() - static_cast<size_t>(casas), std::string::npos);
    }
    return s;
  }
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", casas, v);
  return b;
}
bool DoubleTemMaisCasas(double v, int casas) {
  double x = v * kPot10[casas];
  return std::fabs(x - std::round(x)) > 1e-6 * std::max(1.0, std::fabs(x)) && std::fabs(x) < 9e15;
}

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
      : nfe_(nfe), op_(op), alertas_(alertas) {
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

  void Checar(int rc) {
    if (rc < 0) throw ErroXmlWriter("Erro ao gerar o XML da NF-e");
  }
  // Plain elements (leaves and groups without attributes) are composed here and handed
  // to the text writer in one raw piece before the next element that carries attributes:
  // the text writer's per-element bookkeeping was what dominated the serialization time.
  // Elements with attributes, CDATA and the output buffer stay with the text writer.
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
    size_t p = especial ? v.find("<![CDATA[") : std::string::npos;
    if (p != std::string::npos) {
      std::string dentro(v.substr(p + 9));
      size_t f = dentro.rfind("]]>");
      if (f != std::string::npos) dentro.erase(f);
      std::string nome(tag);
      Descarregar();
      Checar(xmlTextWriterStartElement(w_.get(), BAD_CAST nome.c_str()));
      Checar(xmlTextWriterWriteCDATA(w_.get(), BAD_CAST dentro.c_str()));
      Checar(xmlTextWriterFullEndElement(w_.get()));
      return;
    }
    pendente_ += '<';
    pendente_ += tag;
    pendente_ += '>';
    if (!especial) {
      pendente_ += v;
    } else {
      // the same escaping the text writer applies to content
      std::string texto(v);
      xmlChar* e = xmlEncodeSpecialChars(nullptr, BAD_CAST texto.c_str());
      if (!e) throw ErroXmlWriter("Sem memória para gerar o XML");
      pendente_ += reinterpret_cast<const char*>(e);
      xmlFree(e);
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
    size_t n = CaracteresUtf8(valor);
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
    std::string p = PrepararTexto(v, op_);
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

  std::string DataHoraTZ(const DataHora& d) {
    return d.DataHoraISO() + FusoHorario(op_.ModoFuso, nfe_.Ide.cUF, d, op_.FusoManual);
  }

  // CNPJ (more than 11 digits, or empty) or CPF.
  void CNPJCPF(const char* id, const std::string& v, int oc) {
    std::string d = ApenasDigitos(v);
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

std::string Gerador::Gerar() {
  TIde& ide = nfe_.Ide;
  std::string doc = nfe_.Avulsa.CNPJ.empty() ? nfe_.Emit.CNPJCPF : nfe_.Avulsa.CNPJ;
  chave_ = ComporChaveAcesso(ide.cUF, ide.dEmi, doc, ide.modelo, ide.serie, ide.nNF,
                             static_cast<int>(ide.tpEmis) + 1, ide.cNF);
  nfe_.infNFe.Id = "NFe" + chave_;
  ide.cDV = CDVDaChave(chave_);
  ide.cNF = CNFDaChave(chave_);

  char versao[16];
  std::snprintf(versao, sizeof versao, "%.2f", nfe_.infNFe.versao);
  const bool proc = !Trim(nfe_.procNFe.nProt).empty();
  if (proc) {
    AbrirComAtributos("nfeProc");
    Atributo("versao", versao);
    Atributo("xmlns", kNamespaceNFe);
  }
  AbrirComAtributos("NFe");
  Atributo("xmlns", kNamespaceNFe);
  AbrirComAtributos("infNFe");
  Atributo("Id", nfe_.infNFe.Id);
  Atributo("versao", versao);
  Ide();
  Emit();
  Avulsa();
  if (ide.modelo == 55 || !Trim(nfe_.Dest.CNPJCPF).empty() || !Trim(nfe_.Dest.idEstrangeiro).empty()) Dest();
  if (!Trim(nfe_.Retirada.xLgr).empty()) Local("retirada", nfe_.Retirada);
  if (!Trim(nfe_.Entrega.xLgr).empty()) Local("entrega", nfe_.Entrega);
  for (const auto& a : nfe_.autXML) {
    Abrir("autXML");
    CNPJCPF("GA02", a.CNPJCPF, OBR);
    Fechar();
  }
  if (nfe_.Det.Count() > 990) Alerta("H01", "det", "Item da NF-e", "Número máximo de itens excedido (máximo 990)");
  for (auto& d : nfe_.Det) Det(d);
  Total();
  Transp();
  Cobr();
  Pag();
  if (!Trim(nfe_.infIntermed.CNPJ).empty()) {
    Abrir("infIntermed");
    CNPJCPF("YB02", nfe_.infIntermed.CNPJ, OBR);
    T("YB03", "idCadIntTran", 2, 60, OBR, nfe_.infIntermed.idCadIntTran);
    Fechar();
  }
  InfAdic();
  if (!Trim(nfe_.exporta.UFSaidaPais).empty()) {
    Abrir("exporta");
    T("ZA02", "UFSaidaPais", 2, 2, OBR, nfe_.exporta.UFSaidaPais);
    T("ZA03", "xLocExporta", 1, 60, OBR, nfe_.exporta.xLocExporta);
    T("ZA04", "xLocDespacho", 1, 60, OPC, nfe_.exporta.xLocDespacho);
    Fechar();
  }
  const TCompra& c = nfe_.compra;
  if (!Trim(c.xNEmp).empty() || !Trim(c.xPed).empty() || !Trim(c.xCont).empty()) {
    Abrir("compra");
    T("ZB02", "xNEmp", 1, 22, OPC, c.xNEmp);
    T("ZB03", "xPed", 1, 60, OPC, c.xPed);
    T("ZB04", "xCont", 1, 60, OPC, c.xCont);
    Fechar();
  }
  Cana();
  RespTec();
  Agro();
  Fechar();  // infNFe
  if (!nfe_.infNFeSupl.qrCode.empty()) {
    Abrir("infNFeSupl");
    Elemento("qrCode", nfe_.infNFeSupl.qrCode);
    Elemento("urlChave", nfe_.infNFeSupl.urlChave);
    Fechar();
  }
  Assinatura();
  Fechar();  // NFe
  if (proc) {
    Protocolo();
    Fechar();
  }
  Checar(xmlTextWriterFlush(w_.get()));
  std::string xml = kDeclaracaoXml;
  xml.append(reinterpret_cast<const char*>(xmlBufferContent(buf_.get())), static_cast<size_t>(xmlBufferLength(buf_.get())));
  return xml;
}

void Gerador::Ide() {
  TIde& i = nfe_.Ide;
  Abrir("ide");
  N("B02", "cUF", 2, 2, OBR, i.cUF, "Código da UF do emitente do Documento Fiscal");
  N("B03", "cNF", 8, 8, OBR, i.cNF, "Código Numérico que compõe a Chave de Acesso");
  T("B04", "natOp", 1, 60, OBR, i.natOp, "Descrição da Natureza da Operação");
  N("B06", "mod", 2, 2, OBR, i.modelo, "Código do Modelo do Documento Fiscal");
  N("B07", "serie", 1, 3, OBR, i.serie, "Série do Documento Fiscal");
  N("B08", "nNF", 1, 9, OBR, i.nNF, "Número do Documento Fiscal");
  Campo("B09", "dhEmi", 25, 25, OBR, i.dEmi.TemData() ? DataHoraTZ(i.dEmi) : "", i.dEmi.TemData(),
        "Data e hora de emissão do Documento Fiscal");
  if (i.dSaiEnt.TemData()) {
    DataHora s = i.dSaiEnt;
    if (!s.TemHora()) s.hora = i.hSaiEnt.hora, s.minuto = i.hSaiEnt.minuto, s.segundo = i.hSaiEnt.segundo;
    Campo("B10", "dhSaiEnt", 25, 25, OPC, DataHoraTZ(s), true, "Data e hora de Saída ou Entrada da Mercadoria");
  }
  Dt("B10a", "dPrevEntrega", OPC, i.dPrevEntrega, "Data da previsão de entrega");
  E_("B11", "tpNF", OBR, i.tpNF, "Tipo do Documento Fiscal");
  E_("B11a", "idDest", OBR, i.idDest, "Identificador de Local de destino da operação");
  N("B12", "cMunFG", 7, 7, OBR, i.cMunFG, "Código do Município de Ocorrência do Fato Gerador");
  if (i.cMunFGIBS > 0) N("B12b", "cMunFGIBS", 7, 7, OPC, i.cMunFGIBS, "Município do fato gerador do IBS/CBS");
  E_("B21", "tpImp", OBR, i.tpImp, "Formato de Impressão do DANFE");
  E_("B22", "tpEmis", OBR, i.tpEmis, "Forma de Emissão da NF-e");
  N("B23", "cDV", 1, 1, OBR, i.cDV, "Digito Verificador da Chave de Acesso");
  E_("B24", "tpAmb", OBR, i.tpAmb, "Identificação do Ambiente");
  E_("B25", "finNFe", OBR, i.finNFe, "Finalidade de emissão da NF-e");
  if (i.finNFe == TFinalidadeNFe::fnDebito) E_("B25b", "tpNFDebito", OBR, i.tpNFDebito, "Tipo de Nota de Débito");
  if (i.finNFe == TFinalidadeNFe::fnCredito) E_("B25c", "tpNFCredito", OBR, i.tpNFCredito, "Tipo de Nota de Crédito");
  E_("B25a", "indFinal", OBR, i.indFinal, "Indica operação com consumidor final");
  E_("B25b", "indPres", OBR, i.indPres, "Indicador de presença do comprador");
  if (i.indIntermed != TindIntermed::iiSemOperacao) E_("B25c", "indIntermed", OPC, i.indIntermed, "Indicador de intermediador");
  E_("B26", "procEmi", OBR, i.procEmi, "Processo de emissão da NF-e");
  T("B27", "verProc", 1, 20, OBR, i.verProc, "Versão do Processo de emissão da NF-e");
  if (i.dhCont.TemData() || !Trim(i.xJust).empty()) {
    Campo("B28", "dhCont", 25, 25, OBR, i.dhCont.TemData() ? DataHoraTZ(i.dhCont) : "", i.dhCont.TemData(),
          "Data e Hora da entrada em contingência");
    T("B29", "xJust", 15, 256, OBR, i.xJust, "Justificativa da entrada em contingência");
  }
  for (const auto& r : i.NFref) {
    Abrir("NFref");
    if (!Trim(r.refNFe).empty()) {
      Dig("BA02", "refNFe", 44, 44, OBR, r.refNFe, "Chave de acesso da NF-e referenciada");
    } else if (!Trim(r.refNFeSig).empty()) {
      Dig("BA02a", "refNFeSig", 44, 44, OBR, r.refNFeSig, "Chave de acesso da NF-e referenciada");
    } else if (!Trim(r.RefNF.CNPJ).empty()) {
      Abrir("refNF");
      N("BA04", "cUF", 2, 2, OBR, r.RefNF.cUF);
      Dig("BA05", "AAMM", 4, 4, OBR, r.RefNF.AAMM);
      CNPJCPF("BA06", r.RefNF.CNPJ, OBR);
      N("BA07", "mod", 2, 2, OBR, r.RefNF.modelo);
      N("BA08", "serie", 1, 3, OBR, r.RefNF.serie);
      N("BA09", "nNF", 1, 9, OBR, r.RefNF.nNF);
      Fechar();
    } else if (!Trim(r.RefNFP.CNPJCPF).empty()) {
      Abrir("refNFP");
      N("BA11", "cUF", 2, 2, OBR, r.RefNFP.cUF);
      Dig("BA12", "AAMM", 4, 4, OBR, r.RefNFP.AAMM);
      CNPJCPF("BA13", r.RefNFP.CNPJCPF, OBR);
      T("BA15", "IE", 1, 14, OBR, r.RefNFP.IE);
      T("BA16", "mod", 2, 2, OBR, r.RefNFP.modelo);
      N("BA17", "serie", 1, 3, OBR, r.RefNFP.serie);
      N("BA18", "nNF", 1, 9, OBR, r.RefNFP.nNF);
      Fechar();
    } else if (!Trim(r.refCTe).empty()) {
      Dig("BA19", "refCTe", 44, 44, OBR, r.refCTe);
    } else if (r.RefECF.modelo != TECFModRef::ECFModRefVazio) {
      Abrir("refECF");
      E_("BA21", "mod", OBR, r.RefECF.modelo);
      Dig("BA22", "nECF", 1, 3, OBR, r.RefECF.nECF);
      Dig("BA23", "nCOO", 1, 6, OBR, r.RefECF.nCOO);
      Fechar();
    }
    Fechar();
  }
  if (i.gCompraGov.tpEnteGov != TtpEnteGov::tcgNenhum) {
    Abrir("gCompraGov");
    E_("B32", "tpEnteGov", OBR, i.gCompraGov.tpEnteGov);
    Dd("B33", "pRedutor", 1, 7, OBR, i.gCompraGov.pRedutor, 4);
    E_("B34", "tpOperGov", OBR, i.gCompraGov.tpOperGov);
    Fechar();
  }
  if (!i.gPagAntecipado.Vazia()) {
    Abrir("gPagAntecipado");
    for (const auto& p : i.gPagAntecipado) Dig("B36", "refNFe", 44, 44, OBR, p.refNFe);
    Fechar();
  }
  Fechar();
}

void Gerador::Endereco(const TEndereco& e, bool emitente) {
  bool exterior = e.cPais != 0 && e.cPais != 1058;
  T("C06", "xLgr", 2, 60, OBR, e.xLgr, "Logradouro");
  T("C07", "nro", 1, 60, OBR, e.nro, "Número");
  T("C08", "xCpl", 1, 60, OPC, e.xCpl, "Complemento");
  T("C09", "xBairro", 2, 60, OBR, e.xBairro, "Bairro");
  N("C10", "cMun", 7, 7, OBR, exterior ? 9999999 : e.cMun, "Código do município");
  if (!exterior && (e.cMun < 1100000 || e.cMun > 5399999))
    Alerta("C10", "cMun", "Código do município", "Conteúdo inválido [" + std::to_string(e.cMun) + "]");
  T("C11", "xMun", 2, 60, OBR, exterior ? "EXTERIOR" : e.xMun, "Nome do município");
  T("C12", "UF", 2, 2, OBR, exterior ? "EX" : e.UF, "Sigla da UF");
  if (emitente)
    N("C13", "CEP", 8, 8, OBR, e.CEP, "Código do CEP");
  else
    N("C13", "CEP", 8, 8, OPC, e.CEP, "Código do CEP");
  N("C14", "cPais", 1, 4, OPC, e.cPais, "Código do País");
  T("C15", "xPais", 2, 60, OPC, e.xPais, "Nome do País");
  Dig("C16", "fone", 6, 14, OPC, ApenasDigitos(e.fone), "Telefone");
}

void Gerador::Emit() {
  const TEmit& e = nfe_.Emit;
  Abrir("emit");
  CNPJCPF("C02", e.CNPJCPF, OBR);
  T("C03", "xNome", 2, 60, OBR, e.xNome, "Razão Social ou Nome do emitente");
  T("C04", "xFant", 1, 60, OPC, e.xFant, "Nome fantasia");
  Abrir("enderEmit");
  Endereco(e.EnderEmit, true);
  Fechar();
  std::string ie = Trim(e.IE) == "ISENTO" ? "ISENTO" : ApenasDigitos(e.IE);
  Campo("C17", "IE", 2, 14, OBR, ie, !ie.empty(), "Inscrição Estadual do Emitente");
  T("C18", "IEST", 2, 14, OPC, ApenasDigitos(e.IEST), "Inscrição Estadual do Substituto Tributário");
  if (!Trim(e.IM).empty()) {
    T("C19", "IM", 1, 15, OBR, e.IM, "Inscrição Municipal do Prestador de Serviço");
    Dig("C20", "CNAE", 7, 7, OPC, e.CNAE, "CNAE fiscal");
  }
  E_("C21", "CRT", OBR, e.CRT, "Código de Regime Tributário");
  Fechar();
}

void Gerador::Avulsa() {
  const TAvulsa& a = nfe_.Avulsa;
  if (Trim(a.CNPJ).empty()) return;
  Abrir("avulsa");
  CNPJCPF("D02", a.CNPJ, OBR);
  T("D03", "xOrgao", 1, 60, OBR, a.xOrgao);
  T("D04", "matr", 1, 60, OBR, a.matr);
  T("D05", "xAgente", 1, 60, OBR, a.xAgente);
  Dig("D06", "fone", 6, 14, OPC, ApenasDigitos(a.fone));
  T("D07", "UF", 2, 2, OBR, a.UF);
  T("D08", "nDAR", 1, 60, OPC, a.nDAR);
  Dt("D09", "dEmi", OPC, a.dEmi);
  D("D10", "vDAR", 1, 15, OPC, a.vDAR, 2);
  T("D11", "repEmi", 1, 60, OBR, a.repEmi);
  Dt("D12", "dPag", OPC, a.dPag);
  Fechar();
}

void Gerador::Dest() {
  TDest& d = nfe_.Dest;
  if (nfe_.Ide.tpAmb == TTipoAmbiente::taHomologacao) d.xNome = kNomeHomologacao;
  Abrir("dest");
  bool exterior = d.EnderDest.cPais != 0 && d.EnderDest.cPais != 1058;
  if (!Trim(d.idEstrangeiro).empty() || exterior)
    Campo("E03a", "idEstrangeiro", 0, 20, OBR, Trim(d.idEstrangeiro), !Trim(d.idEstrangeiro).empty(),
          "Identificação do destinatário no caso de comprador estrangeiro");
  else
    CNPJCPF("E02", d.CNPJCPF, OBR);
  T("E04", "xNome", 2, 60, OPC, d.xNome, "Razão Social ou nome do destinatário");
  if (!Trim(d.EnderDest.xLgr).empty()) {
    Abrir("enderDest");
    Endereco(d.EnderDest, false);
    Fechar();
  }
  E_("E16a", "indIEDest", OBR, d.indIEDest, "Indicador da IE do destinatário");
  std::string ie = Trim(d.IE) == "ISENTO" ? "" : ApenasDigitos(d.IE);
  Campo("E17", "IE", 2, 14, OPC, ie, !ie.empty(), "Inscrição Estadual do Destinatário");
  Dig("E18", "ISUF", 8, 9, OPC, d.ISUF, "Inscrição na SUFRAMA");
  T("E18a", "IM", 1, 15, OPC, d.IM, "Inscrição Municipal do Tomador do Serviço");
  T("E19", "email", 1, 60, OPC, d.email, "Email");
  Fechar();
}

void Gerador::Local(const char* tag, const TLocal& l) {
  Abrir(tag);
  CNPJCPF("F02", l.CNPJCPF, OBR);
  T("F02b", "xNome", 2, 60, OPC, l.xNome);
  T("F03", "xLgr", 2, 60, OBR, l.xLgr);
  T("F04", "nro", 1, 60, OBR, l.nro);
  T("F05", "xCpl", 1, 60, OPC, l.xCpl);
  T("F06", "xBairro", 2, 60, OBR, l.xBairro);
  bool exterior = l.cPais != 0 && l.cPais != 1058;
  N("F07", "cMun", 7, 7, OBR, exterior ? 9999999 : l.cMun);
  T("F08", "xMun", 2, 60, OBR, exterior ? "EXTERIOR" : l.xMun);
  T("F09", "UF", 2, 2, OBR, exterior ? "EX" : l.UF);
  N("F10", "CEP", 8, 8, OPC, l.CEP);
  N("F11", "cPais", 1, 4, OPC, l.cPais);
  T("F12", "xPais", 2, 60, OPC, l.xPais);
  Dig("F13", "fone", 6, 14, OPC, ApenasDigitos(l.fone));
  T("F14", "email", 1, 60, OPC, l.email);
  T("F15", "IE", 2, 14, OPC, l.IE);
  Fechar();
}

void Gerador::Det(TDetCollectionItem& d) {
  AbrirComAtributos("det");
  Atributo("nItem", std::to_string(d.Prod.nItem));
  Prod(d.Prod);
  Imposto(d);
  if (d.pDevol > 0) {
    Abrir("impostoDevol");
    D("UA02", "pDevol", 1, 5, OBR, d.pDevol, 2, "Percentual de mercadoria devolvida");
    Abrir("IPI");
    D("UA04", "vIPIDevol", 1, 15, OBR, d.vIPIDevol, 2, "Valor do IPI devolvido");
    Fechar();
    Fechar();
  }
  T("V01", "infAdProd", 1, 500, OPC, d.infAdProd, "Informações adicionais do produto");
  bool obsCont = !Trim(d.obsCont.xTexto).empty(), obsFisco = !Trim(d.obsFisco.xTexto).empty();
  if (obsCont || obsFisco) {
    Abrir("obsItem");
    if (obsCont) {
      AbrirComAtributos("obsCont");
      Atributo("xCampo", PrepararTexto(d.obsCont.xCampo, op_));
      T("VA04", "xTexto", 1, 60, OBR, d.obsCont.xTexto);
      Fechar();
    }
    if (obsFisco) {
      AbrirComAtributos("obsFisco");
      Atributo("xCampo", PrepararTexto(d.obsFisco.xCampo, op_));
      T("VA07", "xTexto", 1, 60, OBR, d.obsFisco.xTexto);
      Fechar();
    }
    Fechar();
  }
  D("VB01", "vItem", 1, 15, OPC, d.vItem, 2, "Valor total do item");
  if (!Trim(d.DFeReferenciado.chaveAcesso).empty()) {
    Abrir("DFeReferenciado");
    Dig("VC02", "chaveAcesso", 44, 44, OBR, d.DFeReferenciado.chaveAcesso);
    N("VC03", "nItem", 1, 3, OPC, d.DFeReferenciado.nItem);
    Fechar();
  }
  Fechar();
}

void Gerador::Prod(TProd& p) {
  DataHora corte(2018, 12, 1, 23, 59, 59);
  if (nfe_.Ide.dEmi > corte) {
    if (Trim(p.cEAN).empty()) p.cEAN = "SEM GTIN";
    if (Trim(p.cEANTrib).empty()) p.cEANTrib = "SEM GTIN";
  }
  Abrir("prod");
  T("I02", "cProd", 1, 60, OBR, p.cProd, "Código do produto ou serviço");
  T("I03", "cEAN", 0, 14, OBR, p.cEAN, "GTIN do produto");
  T("I03a", "cBarra", 3, 30, OPC, p.cBarra, "Código de barras diferente do GTIN");
  T("I04", "xProd", 1, 120, OBR, p.xProd, "Descrição do produto ou serviço");
  Dig("I05", "NCM", 2, 8, OBR, p.NCM, "Código NCM");
  for (const auto& n : p.NVE) T("I05a", "NVE", 6, 6, OBR, n.NVE, "Nomenclatura de Valor Aduaneiro");
  if (!Trim(p.CEST).empty()) {
    Dig("I05c", "CEST", 7, 7, OBR, p.CEST, "Código CEST");
    if (p.indEscala != TIndEscala::ieNenhum) E_("I05d", "indEscala", OPC, p.indEscala);
    T("I05e", "CNPJFab", 14, 14, OPC, ApenasDigitos(p.CNPJFab), "CNPJ do fabricante");
  }
  T("I05f", "cBenef", 8, 10, OPC, p.cBenef, "Código de benefício fiscal");
  for (const auto& g : p.CredPresumido) {
    Abrir("gCred");
    T("I05h", "cCredPresumido", 8, 10, OBR, g.cCredPresumido);
    D("I05i", "pCredPresumido", 1, 7, OBR, g.pCredPresumido, 4);
    D("I05j", "vCredPresumido", 1, 15, OBR, g.vCredPresumido, 2);
    Fechar();
  }
  T("I05k", "tpCredPresIBSZFM", 1, 1, OPC, p.tpCredPresIBSZFM);
  T("I06", "EXTIPI", 2, 3, OPC, p.EXTIPI, "Código EX TIPI");
  Dig("I08", "CFOP", 4, 4, OBR, p.CFOP, "CFOP");
  T("I09", "uCom", 1, 6, OBR, p.uCom, "Unidade comercial");
  D("I10", "qCom", 1, 15, OBR, p.qCom, 4, "Quantidade comercial");
  Dd("I10a", "vUnCom", 1, 21, OBR, p.vUnCom, 10, "Valor unitário de comercialização");
  D("I11", "vProd", 1, 15, OBR, p.vProd, 2, "Valor total bruto dos produtos ou serviços");
  T("I12", "cEANTrib", 0, 14, OBR, p.cEANTrib, "GTIN da unidade tributável");
  T("I12a", "cBarraTrib", 3, 30, OPC, p.cBarraTrib);
  T("I13", "uTrib", 1, 6, OBR, p.uTrib, "Unidade tributável");
  D("I14", "qTrib", 1, 15, OBR, p.qTrib, 4, "Quantidade tributável");
  Dd("I14a", "vUnTrib", 1, 21, OBR, p.vUnTrib, 10, "Valor unitário de tributação");
  D("I15", "vFrete", 1, 15, OPC, p.vFrete, 2, "Valor total do frete");
  D("I16", "vSeg", 1, 15, OPC, p.vSeg, 2, "Valor total do seguro");
  D("I17", "vDesc", 1, 15, OPC, p.vDesc, 2, "Valor do desconto");
  D("I17a", "vOutro", 1, 15, OPC, p.vOutro, 2, "Outras despesas acessórias");
  E_("I17b", "indTot", OBR, p.IndTot, "Indicador de soma no total da NF-e");
  if (p.indBemMovelUsado == TIndicadorEx::tieSim) Elemento("indBemMovelUsado", "1");
  for (const auto& di : p.DI) {
    Abrir("DI");
    T("I19", "nDI", 1, 15, OBR, di.nDI, "Número do documento de importação");
    Dt("I20", "dDI", OBR, di.dDI);
    T("I21", "xLocDesemb", 1, 60, OBR, di.xLocDesemb);
    T("I22", "UFDesemb", 2, 2, OBR, di.UFDesemb);
    Dt("I23", "dDesemb", OBR, di.dDesemb);
    E_("I23a", "tpViaTransp", OBR, di.tpViaTransp);
    D("I23b", "vAFRMM", 1, 15, OPC, di.vAFRMM, 2);
    E_("I23c", "tpIntermedio", OBR, di.tpIntermedio);
    if (!Trim(di.CNPJ).empty()) CNPJCPF("I23d", di.CNPJ, OPC);
    T("I23e", "UFTerceiro", 2, 2, OPC, di.UFTerceiro);
    T("I24", "cExportador", 1, 60, OBR, di.cExportador);
    for (const auto& a : di.adi) {
      Abrir("adi");
      N("I26", "nAdicao", 1, 3, OPC, a.nAdicao);
      N("I27", "nSeqAdic", 1, 5, OBR, a.nSeqAdi);
      T("I28", "cFabricante", 1, 60, OBR, a.cFabricante);
      D("I29", "vDescDI", 1, 15, OPC, a.vDescDI, 2);
      T("I29a", "nDraw", 1, 20, OPC, a.nDraw);
      Fechar();
    }
    Fechar();
  }
  for (const auto& e : p.detExport) {
    Abrir("detExport");
    T("I51", "nDraw", 1, 20, OPC, e.nDraw);
    if (!Trim(e.nRE).empty() || !Trim(e.chNFe).empty()) {
      Abrir("exportInd");
      Dig("I53", "nRE", 1, 12, OBR, e.nRE);
      Dig("I54", "chNFe", 44, 44, OBR, e.chNFe);
      D("I55", "qExport", 1, 15, OBR, e.qExport, 4);
      Fechar();
    }
    Fechar();
  }
  T("I60", "xPed", 1, 15, OPC, p.xPed, "Número do pedido de compra");
  Dig("I61", "nItemPed", 1, 6, OPC, p.nItemPed, "Item do pedido de compra");
  T("I70", "nFCI", 36, 36, OPC, p.nFCI, "Número de controle da FCI");
  for (const auto& r : p.rastro) {
    Abrir("rastro");
    T("I81", "nLote", 1, 20, OBR, r.nLote);
    D("I82", "qLote", 1, 11, OBR, r.qLote, 3);
    Dt("I83", "dFab", OBR, r.dFab);
    Dt("I84", "dVal", OBR, r.dVal);
    T("I85", "cAgreg", 1, 20, OPC, r.cAgreg);
    Fechar();
  }
  if (!Trim(p.infProdNFF.cProdFisco).empty()) {
    Abrir("infProdNFF");
    T("I91", "cProdFisco", 14, 14, OBR, p.infProdNFF.cProdFisco);
    Dig("I92", "cOperNFF", 1, 5, OBR, p.infProdNFF.cOperNFF);
    Fechar();
  }
  if (!Trim(p.infProdEmb.xEmb).empty()) {
    Abrir("infProdEmb");
    T("I94", "xEmb", 1, 8, OBR, p.infProdEmb.xEmb);
    D("I95", "qVolEmb", 1, 11, OBR, p.infProdEmb.qVolEmb, 3);
    T("I96", "uEmb", 1, 8, OBR, p.infProdEmb.uEmb);
    Fechar();
  }
  const TveicProd& v = p.veicProd;
  if (!Trim(v.chassi).empty()) {
    Abrir("veicProd");
    T("J02", "tpOp", 1, 1, OBR, v.tpOP);
    T("J03", "chassi", 17, 17, OBR, v.chassi);
    T("J04", "cCor", 1, 4, OBR, v.cCor);
    T("J05", "xCor", 1, 40, OBR, v.xCor);
    T("J06", "pot", 1, 4, OBR, v.pot);
    T("J07", "cilin", 1, 4, OBR, v.Cilin);
    T("J08", "pesoL", 1, 9, OBR, v.pesoL);
    T("J09", "pesoB", 1, 9, OBR, v.pesoB);
    T("J10", "nSerie", 1, 9, OBR, v.nSerie);
    T("J11", "tpComb", 1, 2, OBR, v.tpComb);
    T("J12", "nMotor", 1, 21, OBR, v.nMotor);
    T("J13", "CMT", 1, 9, OBR, v.CMT);
    T("J14", "dist", 1, 4, OBR, v.dist);
    N("J16", "anoMod", 4, 4, OBR, v.anoMod);
    N("J17", "anoFab", 4, 4, OBR, v.anoFab);
    T("J18", "tpPint", 1, 1, OBR, v.tpPint);
    T("J19", "tpVeic", 1, 2, OBR, v.tpVeic);
    T("J20", "espVeic", 1, 1, OBR, v.espVeic);
    T("J21", "VIN", 1, 1, OBR, v.VIN);
    T("J22", "condVeic", 1, 1, OBR, v.condVeic);
    T("J23", "cMod", 1, 6, OBR, v.cMod);
    T("J24", "cCorDENATRAN", 1, 2, OBR, v.cCorDENATRAN);
    N("J25", "lota", 1, 3, OBR, v.lota);
    T("J26", "tpRest", 1, 1, OBR, v.tpRest);
    Fechar();
  } else if (!p.med.Vazia() && !Trim(p.med[0].cProdANVISA).empty()) {
    const TmedCollectionItem& m = p.med[0];
    Abrir("med");
    T("K01a", "cProdANVISA", 11, 13, OBR, m.cProdANVISA);
    T("K01b", "xMotivoIsencao", 1, 255, OPC, m.xMotivoIsencao);
    D("K06", "vPMC", 1, 15, OBR, m.vPMC, 2);
    Fechar();
  } else if (!p.arma.Vazia()) {
    for (const auto& a : p.arma) {
      Abrir("arma");
      T("L02", "tpArma", 1, 1, OBR, a.tpArma);
      T("L03", "nSerie", 1, 15, OBR, a.nSerie);
      T("L04", "nCano", 1, 15, OBR, a.nCano);
      T("L05", "descr", 1, 256, OBR, a.descr);
      Fechar();
    }
  } else if (p.comb.cProdANP > 0) {
    const Tcomb& c = p.comb;
    Abrir("comb");
    N("LA02", "cProdANP", 9, 9, OBR, c.cProdANP);
    T("LA03", "descANP", 2, 95, OBR, c.descANP);
    D("LA03a", "pGLP", 1, 7, OPC, c.pGLP, 4);
    D("LA03b", "pGNn", 1, 7, OPC, c.pGNn, 4);
    D("LA03c", "pGNi", 1, 7, OPC, c.pGNi, 4);
    D("LA03d", "vPart", 1, 15, OPC, c.vPart, 2);
    Dig("LA04", "CODIF", 1, 21, OPC, c.CODIF);
    D("LA05", "qTemp", 1, 16, OPC, c.qTemp, 4);
    T("LA06", "UFCons", 2, 2, OBR, c.UFcons);
    if (c.CIDE.qBCProd > 0 || c.CIDE.vAliqProd > 0 || c.CIDE.vCIDE > 0) {
      Abrir("CIDE");
      D("LA08", "qBCProd", 1, 16, OBR, c.CIDE.qBCProd, 4);
      D("LA09", "vAliqProd", 1, 15, OBR, c.CIDE.vAliqProd, 4);
      D("LA10", "vCIDE", 1, 15, OBR, c.CIDE.vCIDE, 2);
      Fechar();
    }
    if (c.encerrante.nBico > 0) {
      Abrir("encerrante");
      N("LA12", "nBico", 1, 3, OBR, c.encerrante.nBico);
      N("LA13", "nBomba", 1, 3, OPC, c.encerrante.nBomba);
      N("LA14", "nTanque", 1, 3, OBR, c.encerrante.nTanque);
      D("LA15", "vEncIni", 1, 15, OBR, c.encerrante.vEncIni, 3);
      D("LA16", "vEncFin", 1, 15, OBR, c.encerrante.vEncFin, 3);
      Fechar();
    }
    D("LA17", "pBio", 1, 7, OPC, c.pBio, 4);
    for (const auto& o : c.origComb) {
      Abrir("origComb");
      T("LA19", "indImport", 1, 1, OBR, o.indImport);
      N("LA20", "cUFOrig", 2, 2, OBR, o.cUFOrig);
      D("LA21", "pOrig", 1, 7, OBR, o.pOrig, 4);
      Fechar();
    }
    Fechar();
  } else if (!Trim(p.nRECOPI).empty()) {
    Dig("LB01", "nRECOPI", 20, 20, OBR, p.nRECOPI);
  }
  Fechar();
}

void Gerador::Imposto(TDetCollectionItem& d) {
  TImposto& im = d.Imposto;
  Abrir("imposto");
  D("M02", "vTotTrib", 1, 15, OPC, im.vTotTrib, 2, "Valor aproximado total de tributos");
  const TIde& ide = nfe_.Ide;
  bool classicos = !((ide.finNFe == TFinalidadeNFe::fnCredito || ide.finNFe == TFinalidadeNFe::fnDebito) &&
                     ide.tpNFCredito != TtpNFCredito::tcRetorno);
  if (classicos) {
    if (!Trim(im.ISSQN.cListServ).empty()) {
      IPI(d);
      const TISSQN& s = im.ISSQN;
      Abrir("ISSQN");
      D("U02", "vBC", 1, 15, OBR, s.vBC, 2);
      D("U03", "vAliq", 1, 7, OBR, s.vAliq, 4);
      D("U04", "vISSQN", 1, 15, OBR, s.vISSQN, 2);
      N("U05", "cMunFG", 7, 7, OBR, s.cMunFG);
      T("U06", "cListServ", 5, 5, OBR, s.cListServ);
      D("U07", "vDeducao", 1, 15, OPC, s.vDeducao, 2);
      D("U08", "vOutro", 1, 15, OPC, s.vOutro, 2);
      D("U09", "vDescIncond", 1, 15, OPC, s.vDescIncond, 2);
      D("U10", "vDescCond", 1, 15, OPC, s.vDescCond, 2);
      D("U11", "vISSRet", 1, 15, OPC, s.vISSRet, 2);
      E_("U12", "indISS", OBR, s.indISS);
      T("U13", "cServico", 1, 20, OPC, s.cServico);
      N("U14", "cMun", 7, 7, OPC, s.cMun);
      N("U15", "cPais", 1, 4, OPC, s.cPais);
      T("U16", "nProcesso", 1, 30, OPC, s.nProcesso);
      E_("U17", "indIncentivo", OBR, s.indIncentivo);
      Fechar();
    } else {
      ICMS(im.ICMS);
      IPI(d);
      II(d);
    }
    PIS(im);
    const TPISST& ps = im.PISST;
    if (ps.vBC > 0 || ps.pPIS > 0 || ps.qBCProd > 0 || ps.vAliqProd > 0 || ps.vPIS > 0) {
      Abrir("PISST");
      if (ps.qBCProd > 0 || ps.vAliqProd > 0) {
        D("R04", "qBCProd", 1, 16, OBR, ps.qBCProd, 4);
        D("R05", "vAliqProd", 1, 15, OBR, ps.vAliqProd, 4);
      } else {
        D("R02", "vBC", 1, 15, OBR, ps.vBC, 2);
        D("R03", "pPIS", 1, 7, OBR, ps.pPIS, 4);
      }
      D("R06", "vPIS", 1, 15, OBR, ps.vPIS, 2);
      if (ps.indSomaPISST != TIndicadorEx::tieNenhum) E_("R07", "indSomaPISST", OPC, ps.indSomaPISST);
      Fechar();
    }
    COFINS(im);
    const TCOFINSST& cs = im.COFINSST;
    if (cs.vBC > 0 || cs.pCOFINS > 0 || cs.qBCProd > 0 || cs.vAliqProd > 0 || cs.vCOFINS > 0) {
      Abrir("COFINSST");
      if (cs.qBCProd > 0 || cs.vAliqProd > 0) {
        D("T04", "qBCProd", 1, 16, OBR, cs.qBCProd, 4);
        D("T05", "vAliqProd", 1, 15, OBR, cs.vAliqProd, 4);
      } else {
        D("T02", "vBC", 1, 15, OBR, cs.vBC, 2);
        D("T03", "pCOFINS", 1, 7, OBR, cs.pCOFINS, 4);
      }
      D("T06", "vCOFINS", 1, 15, OBR, cs.vCOFINS, 2);
      if (cs.indSomaCOFINSST != TIndicadorEx::tieNenhum) E_("T07", "indSomaCOFINSST", OPC, cs.indSomaCOFINSST);
      Fechar();
    }
    const TICMSUFDest& u = im.ICMSUFDest;
    if (u.pICMSInterPart > 0) {
      Abrir("ICMSUFDest");
      D("NA03", "vBCUFDest", 1, 15, OBR, u.vBCUFDest, 2);
      D("NA04", "vBCFCPUFDest", 1, 15, OBR, u.vBCFCPUFDest, 2);
      D("NA05", "pFCPUFDest", 1, 7, OBR, u.pFCPUFDest, 4);
      D("NA07", "pICMSUFDest", 1, 7, OBR, u.pICMSUFDest, 4);
      D("NA09", "pICMSInter", 1, 5, OBR, u.pICMSInter, 2);
      D("NA11", "pICMSInterPart", 1, 7, OBR, u.pICMSInterPart, 4);
      D("NA13", "vFCPUFDest", 1, 15, OBR, u.vFCPUFDest, 2);
      D("NA15", "vICMSUFDest", 1, 15, OBR, u.vICMSUFDest, 2);
      D("NA17", "vICMSUFRemet", 1, 15, OBR, u.vICMSUFRemet, 2);
      Fechar();
    }
  }
  if (im.IBSCBS.CST != TCSTIBSCBS::cstNenhum && !Trim(im.IBSCBS.cClassTrib).empty()) IBSCBS(im.IBSCBS);
  Fechar();
}

// ---- ICMS ----------------------------------------------------------------------

void Gerador::FCP(const TICMS& i, bool comBase) {
  if (!(i.vBCFCP > 0 || i.pFCP > 0 || i.vFCP > 0)) return;
  if (comBase) D("N17a", "vBCFCP", 1, 15, OBR, i.vBCFCP, 2);
  D("N17b", "pFCP", 1, 7, OBR, i.pFCP, 4);
  D("N17c", "vFCP", 1, 15, OBR, i.vFCP, 2);
}
void Gerador::FCPST(const TICMS& i) {
  if (!(i.vBCFCPST > 0 || i.pFCPST > 0 || i.vFCPST > 0)) return;
  D("N23a", "vBCFCPST", 1, 15, OBR, i.vBCFCPST, 2);
  D("N23b", "pFCPST", 1, 7, OBR, i.pFCPST, 4);
  D("N23d", "vFCPST", 1, 15, OBR, i.vFCPST, 2);
}
void Gerador::FCPSTRet(const TICMS& i) {
  if (!(i.vBCFCPSTRet > 0 || i.pFCPSTRet > 0 || i.vFCPSTRet > 0)) return;
  D("N27a", "vBCFCPSTRet", 1, 15, OBR, i.vBCFCPSTRet, 2);
  D("N27b", "pFCPSTRet", 1, 7, OBR, i.pFCPSTRet, 4);
  D("N27d", "vFCPSTRet", 1, 15, OBR, i.vFCPSTRet, 2);
}
void Gerador::Deson(const TICMS& i) {
  if (!(i.vICMSDeson > 0)) return;
  D("N28a", "vICMSDeson", 1, 15, OBR, i.vICMSDeson, 2);
  E_("N28", "motDesICMS", OBR, i.motDesICMS);
  if (i.indDeduzDeson != TIndicadorEx::tieNenhum) E_("N28b", "indDeduzDeson", OPC, i.indDeduzDeson);
}
void Gerador::DesonST(const TICMS& i) {
  if (!(i.vICMSSTDeson > 0)) return;
  D("N33a", "vICMSSTDeson", 1, 15, OBR, i.vICMSSTDeson, 2);
  E_("N33b", "motDesICMSST", OBR, i.motDesICMSST);
}
void Gerador::Efetivo(const TICMS& i) {
  bool forcar = nfe_.Ide.indFinal == TConsumidorFinal::cfConsumidorFinal &&
                op_.ForcarGerarTagRejeicao906 != TForcarGeracaoTag::fgtNunca;
  if (!(i.pRedBCEfet > 0 || i.vBCEfet > 0 || i.pICMSEfet > 0 || i.vICMSEfet > 0 || forcar)) return;
  D("N34", "pRedBCEfet", 1, 7, OBR, i.pRedBCEfet, 4);
  D("N35", "vBCEfet", 1, 15, OBR, i.vBCEfet, 2);
  D("N36", "pICMSEfet", 1, 7, OBR, i.pICMSEfet, 4);
  D("N37", "vICMSEfet", 1, 15, OBR, i.vICMSEfet, 2);
}
void Gerador::Retido(const TICMS& i, bool grupoST) {
  bool forcar = ForcarRetido();
  bool algum = i.vBCSTRet > 0 || i.pST > 0 || i.vICMSSubstituto > 0 || i.vICMSSTRet > 0;
  if (grupoST || algum || forcar) {
    D("N26", "vBCSTRet", 1, 15, OBR, i.vBCSTRet, 2);
    D("N26a", "pST", 1, 7, OBR, i.pST, 4);
    D("N26b", "vICMSSubstituto", 1, 15, forcar ? OBR : OPC, i.vICMSSubstituto, 2);
    D("N27", "vICMSSTRet", 1, 15, OBR, i.vICMSSTRet, 2);
  }
  FCPSTRet(i);
}
void Gerador::ST(const TICMS& i, int casasMVA) {
  E_("N18", "modBCST", OBR, i.modBCST);
  D("N19", "pMVAST", 1, 7, OPC, i.pMVAST, casasMVA);
  D("N20", "pRedBCST", 1, 7, OPC, i.pRedBCST, 4);
  D("N21", "vBCST", 1, 15, OBR, i.vBCST, 2);
  D("N22", "pICMSST", 1, 7, OBR, i.pICMSST, 4);
  D("N23", "vICMSST", 1, 15, OBR, i.vICMSST, 2);
}

void Gerador::ICMS(const TICMS& i) {
  Abrir("ICMS");
  switch (i.CST) {
    case TCSTIcms::cst02:
    case TCSTIcms::cst15:
    case TCSTIcms::cst53:
    case TCSTIcms::cst61: {
      std::string cst = CodigoDe(i.CST);
      Abrir(("ICMS" + cst).c_str());
      E_("N11", "orig", OBR, i.orig);
      Elemento("CST", cst);
      if (i.CST == TCSTIcms::cst61) {
        D("N43", "qBCMonoRet", 1, 15, OBR, i.qBCMonoRet, 4);
        D("N44", "adRemICMSRet", 1, 7, OBR, i.adRemICMSRet, 4);
        D("N45", "vICMSMonoRet", 1, 15, OBR, i.vICMSMonoRet, 2);
      } else if (i.CST == TCSTIcms::cst53) {
        D("N37a", "qBCMono", 1, 15, OPC, i.qBCMono, 4);
        D("N38", "adRemICMS", 1, 7, OPC, i.adRemICMS, 4);
        D("N39", "vICMSMonoOp", 1, 15, OPC, i.vICMSMonoOp, 2);
        D("N40", "pDif", 1, 7, OPC, i.pDif, 4);
        D("N41", "vICMSMonoDif", 1, 15, OPC, i.vICMSMonoDif, 2);
        D("N42", "vICMSMono", 1, 15, OPC, i.vICMSMono, 2);
        D("N42a", "qBCMonoDif", 1, 15, OPC, i.qBCMonoDif, 4);
        D("N42b", "adRemICMSDif", 1, 7, OPC, i.adRemICMSDif, 4);
      } else {
        D("N37a", "qBCMono", 1, 15, OPC, i.qBCMono, 4);
        D("N38", "adRemICMS", 1, 7, OBR, i.adRemICMS, 4);
        D("N39", "vICMSMono", 1, 15, OBR, i.vICMSMono, 2);
        if (i.CST == TCSTIcms::cst15) {
          D("N39a", "qBCMonoReten", 1, 15, OPC, i.qBCMonoReten, 4);
          D("N39b", "adRemICMSReten", 1, 7, OBR, i.adRemICMSReten, 4);
          D("N39c", "vICMSMonoReten", 1, 15, OBR, i.vICMSMonoReten, 2);
          if (i.pRedAdRem > 0) {
            D("N39d", "pRedAdRem", 1, 5, OBR, i.pRedAdRem, 2);
            E_("N39e", "motRedAdRem", OBR, i.motRedAdRem);
          }
        }
      }
      Fechar();
      break;
    }
    default:
      if (nfe_.Emit.CRT == TCRT::crtSimplesNacional || nfe_.Emit.CRT == TCRT::crtMEI)
        ICMSSimples(i);
      else
        ICMSNormal(i);
  }
  Fechar();
}

void Gerador::ICMSNormal(const TICMS& i) {
  using C = TCSTIcms;
  std::string grupo, cst = CodigoDe(i.CST);
  switch (i.CST) {
    case C::cst00: grupo = "ICMS00"; break;
    case C::cst10: grupo = "ICMS10"; break;
    case C::cst20: grupo = "ICMS20"; break;
    case C::cst30: grupo = "ICMS30"; break;
    case C::cst40: case C::cst41: case C::cst50: grupo = "ICMS40"; break;
    case C::cst51: grupo = "ICMS51"; break;
    case C::cst60: grupo = "ICMS60"; break;
    case C::cst70: grupo = "ICMS70"; break;
    case C::cst90: grupo = "ICMS90"; break;
    case C::cstPart10: grupo = "ICMSPart"; cst = "10"; break;
    case C::cstPart90: grupo = "ICMSPart"; cst = "90"; break;
    case C::cstRep41: grupo = "ICMSST"; cst = "41"; break;
    case C::cstRep60: grupo = "ICMSST"; cst = "60"; break;
    default:
      Alerta("N12", "CST", "Código de Situação Tributária do ICMS", "Conteúdo inválido [" + cst + "]");
      return;
  }
  Abrir(grupo.c_str());
  E_("N11", "orig", OBR, i.orig, "Origem da mercadoria");
  Campo("N12", "CST", 2, 2, OBR, cst, true, "Tributação do ICMS");
  auto proprio = [&](bool comRedBC, int casasRedBC, int ocRedBC) {
    E_("N13", "modBC", OBR, i.modBC);
    if (comRedBC && ocRedBC == OBR) D("N14", "pRedBC", 1, 7, OBR, i.pRedBC, casasRedBC);
    D("N15", "vBC", 1, 15, OBR, i.vBC, 2);
    if (comRedBC && ocRedBC == OPC) D("N14", "pRedBC", 1, 7, OPC, i.pRedBC, casasRedBC);
    D("N16", "pICMS", 1, 7, OBR, i.pICMS, 4);
    D("N17", "vICMS", 1, 15, OBR, i.vICMS, 2);
  };
  const bool uf10 = !Trim(i.UFST).empty() || !i.pBCOp.Zero();
  switch (i.CST) {
    case C::cst00:
      proprio(false, 4, OPC);
      FCP(i, false);
      break;
    case C::cst10:
    case C::cstPart10: {
      bool part = i.CST == C::cstPart10 || uf10;
      proprio(part, 2, OPC);
      if (i.CST == C::cst10) FCP(i, true);
      ST(i, 4);
      FCPST(i);
      if (part) {
        D("N25", "pBCOp", 1, 7, OBR, i.pBCOp, 4);
        T("N24", "UFST", 2, 2, OBR, i.UFST);
      }
      if (i.CST == C::cst10) DesonST(i);
      break;
    }
    case C::cst20:
      proprio(true, 4, OBR);
      FCP(i, true);
      Deson(i);
      break;
    case C::cst30:
      ST(i, 4);
      FCPST(i);
      Deson(i);
      break;
    case C::cst40:
    case C::cst41:
    case C::cst50:
      Deson(i);
      break;
    case C::cst51: {
      bool obrig = nfe_.Ide.cUF == 33 || nfe_.Ide.cUF == 35 || nfe_.Ide.cUF == 41;
      int oc = obrig ? OBR : OPC;
      if (i.modBC != TDeterminacaoBaseIcms::dbiNenhum) E_("N13", "modBC", OBR, i.modBC);
      D("N14", "pRedBC", 1, 7, oc, i.pRedBC, 4);
      T("N14a", "cBenefRBC", 8, 10, OPC, i.cBenefRBC);
      D("N15", "vBC", 1, 15, oc, i.vBC, 2);
      D("N16", "pICMS", 1, 7, oc, i.pICMS, 4);
      D("N16a", "vICMSOp", 1, 15, oc, i.vICMSOp, 2);
      D("N16b", "pDif", 1, 7, oc, i.pDif, 4);
      D("N16c", "vICMSDif", 1, 15, oc, i.vICMSDif, 2);
      D("N17", "vICMS", 1, 15, oc, i.vICMS, 2);
      FCP(i, true);
      if (i.pFCPDif > 0 || i.vFCPDif > 0 || i.vFCPEfet > 0) {
        D("N17d", "pFCPDif", 1, 7, OBR, i.pFCPDif, 4);
        D("N17e", "vFCPDif", 1, 15, OBR, i.vFCPDif, 2);
        D("N17f", "vFCPEfet", 1, 15, OPC, i.vFCPEfet, 2);
      }
      break;
    }
    case C::cst60:
      Retido(i, false);
      Efetivo(i);
      break;
    case C::cst70:
      proprio(true, 4, OBR);
      FCP(i, true);
      ST(i, 4);
      FCPST(i);
      Deson(i);
      DesonST(i);
      break;
    case C::cst90:
    case C::cstPart90: {
      bool part = i.CST == C::cstPart90 || uf10;
      if (i.vBC > 0 || i.vICMS > 0) {
        proprio(true, 4, OPC);
        if (i.CST == C::cst90) FCP(i, true);
      }
      if (i.vBCST > 0 || i.vICMSST > 0 || i.pICMSST > 0) {
        ST(i, 2);
        if (i.CST == C::cst90) FCPST(i);
      }
      if (part) {
        D("N25", "pBCOp", 1, 7, OBR, i.pBCOp, 4);
        T("N24", "UFST", 2, 2, OBR, i.UFST);
      }
      if (i.CST == C::cst90) {
        Deson(i);
        DesonST(i);
      }
      break;
    }
    case C::cstRep41:
    case C::cstRep60: {
      bool forcar = ForcarRetido();
      D("N26", "vBCSTRet", 1, 15, OBR, i.vBCSTRet, 2);
      D("N26a", "pST", 1, 7, forcar ? OBR : OPC, i.pST, 4);
      D("N26b", "vICMSSubstituto", 1, 15, forcar ? OBR : OPC, i.vICMSSubstituto, 2);
      D("N27", "vICMSSTRet", 1, 15, OBR, i.vICMSSTRet, 2);
      FCPSTRet(i);
      D("N31", "vBCSTDest", 1, 15, OBR, i.vBCSTDest, 2);
      D("N32", "vICMSSTDest", 1, 15, OBR, i.vICMSSTDest, 2);
      Efetivo(i);
      break;
    }
    default:
      break;
  }
  Fechar();
}

void Gerador::ICMSSimples(const TICMS& i) {
  using S = TCSOSNIcms;
  std::string grupo;
  switch (i.CSOSN) {
    case S::csosn101: grupo = "ICMSSN101"; break;
    case S::csosn102: case S::csosn103: case S::csosn300: case S::csosn400: grupo = "ICMSSN102"; break;
    case S::csosn201: grupo = "ICMSSN201"; break;
    case S::csosn202: case S::csosn203: grupo = "ICMSSN202"; break;
    case S::csosn500: grupo = "ICMSSN500"; break;
    case S::csosn900: grupo = "ICMSSN900"; break;
    default:
      Alerta("N12a", "CSOSN", "Código de Situação da Operação no Simples Nacional", "Nenhum valor informado");
      return;
  }
  Abrir(grupo.c_str());
  bool origOpc = i.CSOSN == S::csosn102 || i.CSOSN == S::csosn103 || i.CSOSN == S::csosn300 ||
                 i.CSOSN == S::csosn400 || i.CSOSN == S::csosn900;
  E_("N11", "orig", origOpc ? OPC : OBR, i.orig, "Origem da mercadoria");
  E_("N12a", "CSOSN", OBR, i.CSOSN, "Código de Situação da Operação no Simples Nacional");
  switch (i.CSOSN) {
    case S::csosn101:
      D("N29", "pCredSN", 1, 7, OBR, i.pCredSN, 4);
      D("N30", "vCredICMSSN", 1, 15, OBR, i.vCredICMSSN, 2);
      break;
    case S::csosn201:
      ST(i, 4);
      FCPST(i);
      D("N29", "pCredSN", 1, 7, OBR, i.pCredSN, 4);
      D("N30", "vCredICMSSN", 1, 15, OBR, i.vCredICMSSN, 2);
      break;
    case S::csosn202:
    case S::csosn203:
      ST(i, 4);
      FCPST(i);
      break;
    case S::csosn500:
      Retido(i, false);
      Efetivo(i);
      break;
    case S::csosn900:
      if (i.vBC > 0 || i.vICMS > 0) {
        E_("N13", "modBC", OBR, i.modBC);
        D("N15", "vBC", 1, 15, OBR, i.vBC, 2);
        D("N14", "pRedBC", 1, 7, OPC, i.pRedBC, 4);
        D("N16", "pICMS", 1, 7, OBR, i.pICMS, 4);
        D("N17", "vICMS", 1, 15, OBR, i.vICMS, 2);
      }
      if (i.vBCST > 0 || i.vICMSST > 0) ST(i, 4);
      FCPST(i);
      if (i.pCredSN > 0) {
        D("N29", "pCredSN", 1, 7, OBR, i.pCredSN, 4);
        D("N30", "vCredICMSSN", 1, 15, OBR, i.vCredICMSSN, 2);
      }
      break;
    default:
      break;
  }
  Fechar();
}

// ---- IPI, II, PIS, COFINS ------------------------------------------------------

void Gerador::IPI(TDetCollectionItem& d) {
  if (nfe_.Ide.modelo != 55) return;
  TIPI& p = d.Imposto.IPI;
  using I = TCstIpi;
  bool naoTributado = p.CST == I::ipi01 || p.CST == I::ipi02 || p.CST == I::ipi03 || p.CST == I::ipi04 ||
                      p.CST == I::ipi05 || p.CST == I::ipi51 || p.CST == I::ipi52 || p.CST == I::ipi53 ||
                      p.CST == I::ipi54 || p.CST == I::ipi55;
  if (naoTributado && !op_.GerarTagIPIparaNaoTributado) return;
  bool zerado = p.vBC.Zero() && p.qUnid.Zero() && p.vUnid.Zero() && p.pIPI.Zero() && p.vIPI.Zero();
  if (Trim(p.cEnq).empty() && p.CST == I::ipi00 && zerado) return;
  if (Trim(p.cEnq).empty()) p.cEnq = "999";
  Abrir("IPI");
  Campo("O03", "CNPJProd", 14, 14, OPC, ApenasDigitos(p.CNPJProd), !ApenasDigitos(p.CNPJProd).empty(), "CNPJ do produtor");
  T("O04", "cSelo", 1, 60, OPC, p.cSelo, "Código do selo de controle IPI");
  N("O05", "qSelo", 1, 12, OPC, p.qSelo, "Quantidade de selo de controle");
  T("O06", "cEnq", 3, 3, OBR, p.cEnq, "Código de Enquadramento Legal do IPI");
  if (naoTributado) {
    Abrir("IPINT");
    E_("O09", "CST", OBR, p.CST, "Código da situação tributária do IPI");
    Fechar();
  } else {
    Abrir("IPITrib");
    E_("O09", "CST", OBR, p.CST, "Código da situação tributária do IPI");
    bool unidade = p.qUnid > 0 || p.vUnid > 0;
    if (unidade && (p.vBC > 0 || p.pIPI > 0))
      Alerta("O10", "vBC", "",
             "As TAG <vBC> e <pIPI> não podem ser informadas em conjunto com as TAG <qUnid> e <vUnid>");
    if (unidade) {
      D("O11", "qUnid", 1, 16, OBR, p.qUnid, 4, "Quantidade total na unidade padrão");
      D("O12", "vUnid", 1, 15, OBR, p.vUnid, 4, "Valor por Unidade Tributável");
    } else {
      D("O10", "vBC", 1, 15, OBR, p.vBC, 2, "Valor da BC do IPI");
      D("O13", "pIPI", 1, 7, OBR, p.pIPI, 4, "Alíquota do IPI");
    }
    D("O14", "vIPI", 1, 15, OBR, p.vIPI, 2, "Valor do IPI");
    Fechar();
  }
  Fechar();
}

void Gerador::II(const TDetCollectionItem& d) {
  const TII& i = d.Imposto.II;
  bool importacao = !Trim(d.Prod.CFOP).empty() && Trim(d.Prod.CFOP)[0] == '3';
  if (!(i.vBC > 0 || i.vDespAdu > 0 || i.vII > 0 || i.vIOF > 0 || importacao)) return;
  Abrir("II");
  D("P02", "vBC", 1, 15, OBR, i.vBC, 2, "Valor BC do Imposto de Importação");
  D("P03", "vDespAdu", 1, 15, OBR, i.vDespAdu, 2, "Valor despesas aduaneiras");
  D("P04", "vII", 1, 15, OBR, i.vII, 2, "Valor Imposto de Importação");
  D("P05", "vIOF", 1, 15, OBR, i.vIOF, 2, "Valor Imposto sobre Operações Financeiras");
  Fechar();
}

void Gerador::PIS(const TImposto& im) {
  if (nfe_.Ide.modelo != 55) return;
  const TPIS& p = im.PIS;
  int cst = std::stoi(CodigoDe(p.CST));
  Abrir("PIS");
  const char* grupo = cst <= 2 ? "PISAliq" : cst == 3 ? "PISQtde" : cst <= 9 ? "PISNT" : "PISOutr";
  Abrir(grupo);
  E_("Q06", "CST", OBR, p.CST, "Código de Situação Tributária do PIS");
  if (cst <= 2) {
    D("Q07", "vBC", 1, 15, OBR, p.vBC, 2, "Valor da Base de Cálculo do PIS");
    D("Q08", "pPIS", 1, 7, OBR, p.pPIS, 4, "Alíquota do PIS (em percentual)");
    D("Q09", "vPIS", 1, 15, OBR, p.vPIS, 2, "Valor do PIS");
  } else if (cst == 3) {
    D("Q10", "qBCProd", 1, 16, OBR, p.qBCProd, 4, "Quantidade Vendida");
    D("Q11", "vAliqProd", 1, 15, OBR, p.vAliqProd, 4, "Alíquota do PIS (em reais)");
    D("Q09", "vPIS", 1, 15, OBR, p.vPIS, 2, "Valor do PIS");
  } else if (cst > 9) {
    bool unidade = p.qBCProd > 0 || p.vAliqProd > 0;
    if (unidade && (p.vBC > 0 || p.pPIS > 0))
      Alerta("Q07", "vBC", "",
             "As TAG <vBC> e <pPIS> não podem ser informadas em conjunto com as TAG <qBCProd> e <vAliqProd>");
    if (unidade) {
      D("Q10", "qBCProd", 1, 16, OBR, p.qBCProd, 4, "Quantidade Vendida");
      D("Q11", "vAliqProd", 1, 15, OBR, p.vAliqProd, 4, "Alíquota do PIS (em reais)");
    } else {
      D("Q07", "vBC", 1, 15, OBR, p.vBC, 2, "Valor da Base de Cálculo do PIS");
      D("Q08", "pPIS", 1, 7, OBR, p.pPIS, 4, "Alíquota do PIS (em percentual)");
    }
    D("Q09", "vPIS", 1, 15, OBR, p.vPIS, 2, "Valor do PIS");
  }
  Fechar();
  Fechar();
}

void Gerador::COFINS(const TImposto& im) {
  if (nfe_.Ide.modelo != 55) return;
  const TCOFINS& p = im.COFINS;
  int cst = std::stoi(CodigoDe(p.CST));
  Abrir("COFINS");
  const char* grupo = cst <= 2 ? "COFINSAliq" : cst == 3 ? "COFINSQtde" : cst <= 9 ? "COFINSNT" : "COFINSOutr";
  Abrir(grupo);
  E_("S06", "CST", OBR, p.CST, "Código de Situação Tributária da COFINS");
  if (cst <= 2) {
    D("S07", "vBC", 1, 15, OBR, p.vBC, 2, "Valor da Base de Cálculo da COFINS");
    D("S08", "pCOFINS", 1, 7, OBR, p.pCOFINS, 4, "Alíquota da COFINS (em percentual)");
    D("S11", "vCOFINS", 1, 15, OBR, p.vCOFINS, 2, "Valor da COFINS");
  } else if (cst == 3) {
    D("S09", "qBCProd", 1, 16, OBR, p.qBCProd, 4, "Quantidade Vendida");
    D("S10", "vAliqProd", 1, 15, OBR, p.vAliqProd, 4, "Alíquota da COFINS (em reais)");
    D("S11", "vCOFINS", 1, 15, OBR, p.vCOFINS, 2, "Valor da COFINS");
  } else if (cst > 9) {
    bool unidade = p.qBCProd > 0 || p.vAliqProd > 0;
    if (unidade && (p.vBC > 0 || p.pCOFINS > 0))
      Alerta("S07", "vBC", "",
             "As TAG <vBC> e <pCOFINS> não podem ser informadas em conjunto com as TAG <qBCProd> e <vAliqProd>");
    if (unidade) {
      D("S09", "qBCProd", 1, 16, OBR, p.qBCProd, 4, "Quantidade Vendida");
      D("S10", "vAliqProd", 1, 15, OBR, p.vAliqProd, 4, "Alíquota da COFINS (em reais)");
    } else {
      D("S07", "vBC", 1, 15, OBR, p.vBC, 2, "Valor da Base de Cálculo da COFINS");
      D("S08", "pCOFINS", 1, 7, OBR, p.pCOFINS, 4, "Alíquota da COFINS (em percentual)");
    }
    D("S11", "vCOFINS", 1, 15, OBR, p.vCOFINS, 2, "Valor da COFINS");
  }
  Fechar();
  Fechar();
}

// ---- IBS / CBS -----------------------------------------------------------------

void Gerador::IBSCBS(const TIBSCBS& g) {
  temIBSCBS_ = true;
  using C = TCSTIBSCBS;
  const bool m55 = nfe_.Ide.modelo == 55;
  Abrir("IBSCBS");
  E_("UB12", "CST", OBR, g.CST, "Código de Situação Tributária do IBS e CBS");
  T("UB14", "cClassTrib", 6, 6, OBR, g.cClassTrib, "Código de Classificação Tributária do IBS e CBS");
  if (g.indDoacao == TIndicadorEx::tieSim) Elemento("indDoacao", "1");
  auto ente = [&](const char* tag, const char* aliq, double p, const TgDif& dif, const TgDevTrib& dev,
                  const TgRed& red, const char* valor, double v) {
    Abrir(tag);
    Dd("", aliq, 1, 7, OBR, p, 4);
    if (dif.pDif > 0 || dif.vDif > 0) {
      Abrir("gDif");
      Dd("", "pDif", 1, 7, OBR, dif.pDif, 4);
      Dd("", "vDif", 1, 15, OBR, dif.vDif, 2);
      Fechar();
    }
    if (dev.vDevTrib > 0) {
      Abrir("gDevTrib");
      Dd("", "vDevTrib", 1, 15, OBR, dev.vDevTrib, 2);
      Fechar();
    }
    if (red.pRedAliq > 0 || red.pAliqEfet > 0) {
      Abrir("gRed");
      Dd("", "pRedAliq", 1, 7, OBR, red.pRedAliq, 4);
      Dd("", "pAliqEfet", 1, 7, OBR, red.pAliqEfet, 4);
      Fechar();
    }
    Dd("", valor, 1, 15, OBR, v, 2);
    Fechar();
  };
  switch (g.CST) {
    case C::cst000: case C::cst200: case C::cst220: case C::cst510:
    case C::cst515: case C::cst550: case C::cst830: {
      bool so55 = g.CST == C::cst515 || g.CST == C::cst550 || g.CST == C::cst830;
      if (so55 && !m55) break;
      const TgIBSCBS& b = g.gIBSCBS;
      Abrir("gIBSCBS");
      Dd("UB15", "vBC", 1, 15, OBR, b.vBC, 2, "Base de cálculo do IBS e CBS");
      ente("gIBSUF", "pIBSUF", b.gIBSUF.pIBSUF, b.gIBSUF.gDif, b.gIBSUF.gDevTrib, b.gIBSUF.gRed, "vIBSUF",
           b.gIBSUF.vIBSUF);
      ente("gIBSMun", "pIBSMun", b.gIBSMun.pIBSMun, b.gIBSMun.gDif, b.gIBSMun.gDevTrib, b.gIBSMun.gRed, "vIBSMun",
           b.gIBSMun.vIBSMun);
      Dd("UB54", "vIBS", 1, 15, OBR, b.vIBS, 2, "Valor do IBS");
      ente("gCBS", "pCBS", b.gCBS.pCBS, b.gCBS.gDif, b.gCBS.gDevTrib, b.gCBS.gRed, "vCBS", b.gCBS.vCBS);
      const TgTribRegular& r = b.gTribRegular;
      if (r.CSTReg != C::cstNenhum) {
        Abrir("gTribRegular");
        E_("UB69", "CSTReg", OBR, r.CSTReg);
        T("UB70", "cClassTribReg", 6, 6, OBR, r.cClassTribReg);
        Dd("UB71", "pAliqEfetRegIBSUF", 1, 7, OBR, r.pAliqEfetRegIBSUF, 4);
        Dd("UB72", "vTribRegIBSUF", 1, 15, OBR, r.vTribRegIBSUF, 2);
        Dd("UB73", "pAliqEfetRegIBSMun", 1, 7, OBR, r.pAliqEfetRegIBSMun, 4);
        Dd("UB74", "vTribRegIBSMun", 1, 15, OBR, r.vTribRegIBSMun, 2);
        Dd("UB75", "pAliqEfetRegCBS", 1, 7, OBR, r.pAliqEfetRegCBS, 4);
        Dd("UB76", "vTribRegCBS", 1, 15, OBR, r.vTribRegCBS, 2);
        Fechar();
      }
      const TgTribCompraGov& cg = b.gTribCompraGov;
      if (cg.pAliqIBSUF > 0 || cg.vTribIBSUF > 0 || cg.pAliqIBSMun > 0 || cg.vTribIBSMun > 0 || cg.pAliqCBS > 0 ||
          cg.vTribCBS > 0) {
        Abrir("gTribCompraGov");
        Dd("UB83", "pAliqIBSUF", 1, 7, OBR, cg.pAliqIBSUF, 4);
        Dd("UB84", "vTribIBSUF", 1, 15, OBR, cg.vTribIBSUF, 2);
        Dd("UB85", "pAliqIBSMun", 1, 7, OBR, cg.pAliqIBSMun, 4);
        Dd("UB86", "vTribIBSMun", 1, 15, OBR, cg.vTribIBSMun, 2);
        Dd("UB87", "pAliqCBS", 1, 7, OBR, cg.pAliqCBS, 4);
        Dd("UB88", "vTribCBS", 1, 15, OBR, cg.vTribCBS, 2);
        Fechar();
      }
      Fechar();
      break;
    }
    case C::cst620: {
      const TgIBSCBSMono& m = g.gIBSCBSMono;
      Abrir("gIBSCBSMono");
      const auto& pd = m.gMonoPadrao;
      if (pd.qBCMono > 0 || pd.adRemIBS > 0 || pd.adRemCBS > 0 || pd.vIBSMono > 0 || pd.vCBSMono > 0) {
        Abrir("gMonoPadrao");
        Dd("", "qBCMono", 1, 15, OBR, pd.qBCMono, 4);
        Dd("", "adRemIBS", 1, 7, OBR, pd.adRemIBS, 4);
        Dd("", "adRemCBS", 1, 7, OBR, pd.adRemCBS, 4);
        Dd("", "vIBSMono", 1, 15, OBR, pd.vIBSMono, 2);
        Dd("", "vCBSMono", 1, 15, OBR, pd.vCBSMono, 2);
        Fechar();
      }
      const auto& rt = m.gMonoReten;
      if (rt.qBCMonoReten > 0 || rt.adRemIBSReten > 0 || rt.vIBSMonoReten > 0 || rt.adRemCBSReten > 0 ||
          rt.vCBSMonoReten > 0) {
        Abrir("gMonoReten");
        Dd("", "qBCMonoReten", 1, 15, OBR, rt.qBCMonoReten, 4);
        Dd("", "adRemIBSReten", 1, 7, OBR, rt.adRemIBSReten, 4);
        Dd("", "vIBSMonoReten", 1, 15, OBR, rt.vIBSMonoReten, 2);
        Dd("", "adRemCBSReten", 1, 7, OBR, rt.adRemCBSReten, 4);
        Dd("", "vCBSMonoReten", 1, 15, OBR, rt.vCBSMonoReten, 2);
        Fechar();
      }
      const auto& re = m.gMonoRet;
      if (re.qBCMonoRet > 0 || re.adRemIBSRet > 0 || re.vIBSMonoRet > 0 || re.adRemCBSRet > 0 || re.vCBSMonoRet > 0) {
        Abrir("gMonoRet");
        Dd("", "qBCMonoRet", 1, 15, OBR, re.qBCMonoRet, 4);
        Dd("", "adRemIBSRet", 1, 7, OBR, re.adRemIBSRet, 4);
        Dd("", "vIBSMonoRet", 1, 15, OBR, re.vIBSMonoRet, 2);
        Dd("", "adRemCBSRet", 1, 7, OBR, re.adRemCBSRet, 4);
        Dd("", "vCBSMonoRet", 1, 15, OBR, re.vCBSMonoRet, 2);
        Fechar();
      }
      const auto& df = m.gMonoDif;
      if (df.pDifIBS > 0 || df.vIBSMonoDif > 0 || df.pDifCBS > 0 || df.vCBSMonoDif > 0) {
        Abrir("gMonoDif");
        Dd("", "pDifIBS", 1, 7, OBR, df.pDifIBS, 4);
        Dd("", "vIBSMonoDif", 1, 15, OBR, df.vIBSMonoDif, 2);
        Dd("", "pDifCBS", 1, 7, OBR, df.pDifCBS, 4);
        Dd("", "vCBSMonoDif", 1, 15, OBR, df.vCBSMonoDif, 2);
        Fechar();
      }
      Dd("", "vTotIBSMonoItem", 1, 15, OBR, m.vTotIBSMonoItem, 2);
      Dd("", "vTotCBSMonoItem", 1, 15, OBR, m.vTotCBSMonoItem, 2);
      Fechar();
      break;
    }
    case C::cst800:
      if (!m55) break;
      Abrir("gTransfCred");
      Dd("", "vIBS", 1, 15, OBR, g.gTransfCred.vIBS, 2);
      Dd("", "vCBS", 1, 15, OBR, g.gTransfCred.vCBS, 2);
      Fechar();
      break;
    case C::cst811:
      if (!m55) break;
      Abrir("gAjusteCompet");
      T("", "competApur", 7, 7, OBR, g.gAjusteCompet.competApur);
      Dd("", "vIBS", 1, 15, OBR, g.gAjusteCompet.vIBS, 2);
      Dd("", "vCBS", 1, 15, OBR, g.gAjusteCompet.vCBS, 2);
      Fechar();
      break;
    default:
      break;
  }
  if (g.gEstornoCred.vIBSEstCred > 0 || g.gEstornoCred.vCBSEstCred > 0) {
    Abrir("gEstornoCred");
    Dd("", "vIBSEstCred", 1, 15, OBR, g.gEstornoCred.vIBSEstCred, 2);
    Dd("", "vCBSEstCred", 1, 15, OBR, g.gEstornoCred.vCBSEstCred, 2);
    Fechar();
  }
  const TgCredPresOper& cp = g.gCredPresOper;
  if (!Trim(cp.cCredPres).empty()) {
    Abrir("gCredPresOper");
    Dd("", "vBCCredPres", 1, 15, OBR, cp.vBCCredPres, 2);
    T("", "cCredPres", 2, 2, OBR, cp.cCredPres);
    auto credito = [&](const char* tag, const TgCredPres& c) {
      if (!(c.pCredPres > 0 || c.vCredPres > 0 || c.vCredPresCondSus > 0)) return;
      Abrir(tag);
      Dd("", "pCredPres", 1, 7, OBR, c.pCredPres, 4);
      if (c.vCredPresCondSus > 0)
        Dd("", "vCredPresCondSus", 1, 15, OBR, c.vCredPresCondSus, 2);
      else
        Dd("", "vCredPres", 1, 15, OBR, c.vCredPres, 2);
      Fechar();
    };
    credito("gIBSCredPres", cp.gIBSCredPres);
    credito("gCBSCredPres", cp.gCBSCredPres);
    Fechar();
  } else if (!Trim(g.gCredPresIBSZFM.tpCredPresIBSZFM).empty()) {
    const TgCredPresIBSZFM& z = g.gCredPresIBSZFM;
    Abrir("gCredPresIBSZFM");
    T("", "competApur", 7, 7, OBR, z.competApur);
    T("", "tpCredPresIBSZFM", 1, 1, OBR, z.tpCredPresIBSZFM);
    Dd("", "vCredPresIBSZFM", 1, 15, OBR, z.vCredPresIBSZFM, 2);
    Fechar();
  }
  Fechar();
}

// ---- totals and the rest ---------------------------------------------------------

void Gerador::Total() {
  const TTotal& t = nfe_.Total;
  const TICMSTot& i = t.ICMSTot;
  Abrir("total");
  Abrir("ICMSTot");
  D("W03", "vBC", 1, 15, OBR, i.vBC, 2, "Base de Cálculo do ICMS");
  D("W04", "vICMS", 1, 15, OBR, i.vICMS, 2, "Valor Total do ICMS");
  D("W04a", "vICMSDeson", 1, 15, OBR, i.vICMSDeson, 2, "Valor Total do ICMS desonerado");
  D("W04c", "vFCPUFDest", 1, 15, OPC, i.vFCPUFDest, 2);
  D("W04e", "vICMSUFDest", 1, 15, OPC, i.vICMSUFDest, 2);
  D("W04g", "vICMSUFRemet", 1, 15, OPC, i.vICMSUFRemet, 2);
  D("W04h", "vFCP", 1, 15, OBR, i.vFCP, 2, "Valor Total do FCP");
  D("W05", "vBCST", 1, 15, OBR, i.vBCST, 2, "Base de Cálculo do ICMS ST");
  D("W06", "vST", 1, 15, OBR, i.vST, 2, "Valor Total do ICMS ST");
  D("W06a", "vFCPST", 1, 15, OBR, i.vFCPST, 2);
  D("W06b", "vFCPSTRet", 1, 15, OBR, i.vFCPSTRet, 2);
  D("W06c", "qBCMono", 1, 15, OPC, i.qBCMono, 2);
  D("W06d", "vICMSMono", 1, 15, OPC, i.vICMSMono, 2);
  D("W06e", "qBCMonoReten", 1, 15, OPC, i.qBCMonoReten, 2);
  D("W06f", "vICMSMonoReten", 1, 15, OPC, i.vICMSMonoReten, 2);
  D("W06g", "qBCMonoRet", 1, 15, OPC, i.qBCMonoRet, 2);
  D("W06h", "vICMSMonoRet", 1, 15, OPC, i.vICMSMonoRet, 2);
  D("W07", "vProd", 1, 15, OBR, i.vProd, 2, "Valor Total dos produtos e serviços");
  D("W08", "vFrete", 1, 15, OBR, i.vFrete, 2);
  D("W09", "vSeg", 1, 15, OBR, i.vSeg, 2);
  D("W10", "vDesc", 1, 15, OBR, i.vDesc, 2);
  D("W11", "vII", 1, 15, OBR, i.vII, 2);
  D("W12", "vIPI", 1, 15, OBR, i.vIPI, 2);
  D("W12a", "vIPIDevol", 1, 15, OBR, i.vIPIDevol, 2);
  D("W13", "vPIS", 1, 15, OBR, i.vPIS, 2);
  D("W14", "vCOFINS", 1, 15, OBR, i.vCOFINS, 2);
  D("W15", "vOutro", 1, 15, OBR, i.vOutro, 2);
  D("W16", "vNF", 1, 15, OBR, i.vNF, 2, "Valor Total da NF-e");
  D("W16a", "vTotTrib", 1, 15, OPC, i.vTotTrib, 2);
  Fechar();
  const TISSQNtot& s = t.ISSQNtot;
  if (s.vServ > 0 || s.vBC > 0 || s.vISS > 0 || s.vPIS > 0 || s.vCOFINS > 0 || s.vDeducao > 0 || s.vOutro > 0 ||
      s.vDescIncond > 0 || s.vDescCond > 0 || s.vISSRet > 0) {
    Abrir("ISSQNtot");
    D("W18", "vServ", 1, 15, OPC, s.vServ, 2);
    D("W19", "vBC", 1, 15, OPC, s.vBC, 2);
    D("W20", "vISS", 1, 15, OPC, s.vISS, 2);
    D("W21", "vPIS", 1, 15, OPC, s.vPIS, 2);
    D("W22", "vCOFINS", 1, 15, OPC, s.vCOFINS, 2);
    Dt("W22a", "dCompet", OBR, s.dCompet);
    D("W22b", "vDeducao", 1, 15, OPC, s.vDeducao, 2);
    D("W22c", "vOutro", 1, 15, OPC, s.vOutro, 2);
    D("W22d", "vDescIncond", 1, 15, OPC, s.vDescIncond, 2);
    D("W22e", "vDescCond", 1, 15, OPC, s.vDescCond, 2);
    D("W22f", "vISSRet", 1, 15, OPC, s.vISSRet, 2);
    if (s.cRegTrib != TRegTribISSQN::RTISSNenhum) E_("W22g", "cRegTrib", OPC, s.cRegTrib);
    Fechar();
  }
  const TretTrib& r = t.retTrib;
  if (r.vRetPIS > 0 || r.vRetCOFINS > 0 || r.vRetCSLL > 0 || r.vBCIRRF > 0 || r.vIRRF > 0 || r.vBCRetPrev > 0 ||
      r.vRetPrev > 0) {
    Abrir("retTrib");
    D("W24", "vRetPIS", 1, 15, OPC, r.vRetPIS, 2);
    D("W25", "vRetCOFINS", 1, 15, OPC, r.vRetCOFINS, 2);
    D("W26", "vRetCSLL", 1, 15, OPC, r.vRetCSLL, 2);
    D("W27", "vBCIRRF", 1, 15, OPC, r.vBCIRRF, 2);
    D("W28", "vIRRF", 1, 15, OPC, r.vIRRF, 2);
    D("W29", "vBCRetPrev", 1, 15, OPC, r.vBCRetPrev, 2);
    D("W30", "vRetPrev", 1, 15, OPC, r.vRetPrev, 2);
    Fechar();
  }
  if (temIBSCBS_) {
    const TIBSCBSTot& b = t.IBSCBSTot;
    Abrir("IBSCBSTot");
    Dd("W35", "vBCIBSCBS", 1, 15, OBR, b.vBCIBSCBS, 2);
    const TgIBSTot& gi = b.gIBS;
    if (gi.gIBSUF.vDif > 0 || gi.gIBSUF.vDevTrib > 0 || gi.gIBSUF.vIBSUF > 0 || gi.gIBSMun.vDif > 0 ||
        gi.gIBSMun.vDevTrib > 0 || gi.gIBSMun.vIBSMun > 0 || gi.vIBS > 0 || gi.vCredPres > 0 ||
        gi.vCredPresCondSus > 0) {
      Abrir("gIBS");
      Abrir("gIBSUF");
      Dd("", "vDif", 1, 15, OBR, gi.gIBSUF.vDif, 2);
      Dd("", "vDevTrib", 1, 15, OBR, gi.gIBSUF.vDevTrib, 2);
      Dd("", "vIBSUF", 1, 15, OBR, gi.gIBSUF.vIBSUF, 2);
      Fechar();
      Abrir("gIBSMun");
      Dd("", "vDif", 1, 15, OBR, gi.gIBSMun.vDif, 2);
      Dd("", "vDevTrib", 1, 15, OBR, gi.gIBSMun.vDevTrib, 2);
      Dd("", "vIBSMun", 1, 15, OBR, gi.gIBSMun.vIBSMun, 2);
      Fechar();
      Dd("", "vIBS", 1, 15, OBR, gi.vIBS, 2);
      Dd("", "vCredPres", 1, 15, OBR, gi.vCredPres, 2);
      Dd("", "vCredPresCondSus", 1, 15, OBR, gi.vCredPresCondSus, 2);
      Fechar();
    }
    const TgCBSTot& gc = b.gCBS;
    if (gc.vDif > 0 || gc.vDevTrib > 0 || gc.vCBS > 0 || gc.vCredPres > 0 || gc.vCredPresCondSus > 0) {
      Abrir("gCBS");
      Dd("", "vDif", 1, 15, OBR, gc.vDif, 2);
      Dd("", "vDevTrib", 1, 15, OBR, gc.vDevTrib, 2);
      Dd("", "vCBS", 1, 15, OBR, gc.vCBS, 2);
      Dd("", "vCredPres", 1, 15, OBR, gc.vCredPres, 2);
      Dd("", "vCredPresCondSus", 1, 15, OBR, gc.vCredPresCondSus, 2);
      Fechar();
    }
    const TgMonoTot& gm = b.gMono;
    if (gm.vIBSMono > 0 || gm.vCBSMono > 0 || gm.vIBSMonoReten > 0 || gm.vCBSMonoReten > 0 || gm.vIBSMonoRet > 0 ||
        gm.vCBSMonoRet > 0) {
      Abrir("gMono");
      Dd("", "vIBSMono", 1, 15, OBR, gm.vIBSMono, 2);
      Dd("", "vCBSMono", 1, 15, OBR, gm.vCBSMono, 2);
      Dd("", "vIBSMonoReten", 1, 15, OBR, gm.vIBSMonoReten, 2);
      Dd("", "vCBSMonoReten", 1, 15, OBR, gm.vCBSMonoReten, 2);
      Dd("", "vIBSMonoRet", 1, 15, OBR, gm.vIBSMonoRet, 2);
      Dd("", "vCBSMonoRet", 1, 15, OBR, gm.vCBSMonoRet, 2);
      Fechar();
    }
    if (b.gEstornoCred.vIBSEstCred > 0 || b.gEstornoCred.vCBSEstCred > 0) {
      Abrir("gEstornoCred");
      Dd("", "vIBSEstCred", 1, 15, OBR, b.gEstornoCred.vIBSEstCred, 2);
      Dd("", "vCBSEstCred", 1, 15, OBR, b.gEstornoCred.vCBSEstCred, 2);
      Fechar();
    }
    Fechar();
  }
  Dd("W60", "vNFTot", 1, 15, OPC, t.vNFTot, 2);
  Fechar();
}

void Gerador::Transp() {
  const TTransp& t = nfe_.Transp;
  Abrir("transp");
  E_("X02", "modFrete", OBR, t.modFrete, "Modalidade do frete");
  const TTransporta& tr = t.Transporta;
  if (!Trim(tr.CNPJCPF).empty() || !Trim(tr.xNome).empty() || !Trim(tr.IE).empty() || !Trim(tr.xEnder).empty() ||
      !Trim(tr.xMun).empty() || !Trim(tr.UF).empty()) {
    Abrir("transporta");
    if (!ApenasDigitos(tr.CNPJCPF).empty()) CNPJCPF("X04", tr.CNPJCPF, OPC);
    T("X06", "xNome", 2, 60, OPC, tr.xNome);
    std::string ie = Trim(tr.IE) == "ISENTO" ? "ISENTO" : ApenasDigitos(tr.IE);
    Campo("X07", "IE", 2, 14, OPC, ie, !ie.empty(), "Inscrição Estadual do transportador");
    T("X08", "xEnder", 1, 60, OPC, tr.xEnder);
    T("X09", "xMun", 1, 60, OPC, tr.xMun);
    T("X10", "UF", 2, 2, OPC, tr.UF);
    Fechar();
  }
  const TretTransp& rt = t.retTransp;
  if (rt.vServ > 0 || rt.vBCRet > 0 || rt.pICMSRet > 0 || rt.vICMSRet > 0) {
    Abrir("retTransp");
    D("X12", "vServ", 1, 15, OBR, rt.vServ, 2);
    D("X13", "vBCRet", 1, 15, OBR, rt.vBCRet, 2);
    D("X14", "pICMSRet", 1, 7, OBR, rt.pICMSRet, 4);
    D("X15", "vICMSRet", 1, 15, OBR, rt.vICMSRet, 2);
    Dig("X16", "CFOP", 4, 4, OBR, rt.CFOP);
    N("X17", "cMunFG", 7, 7, OBR, rt.cMunFG);
    Fechar();
  }
  auto veiculo = [&](const char* tag, const TVeiculo& v) {
    Abrir(tag);
    T("X19", "placa", 7, 7, OBR, v.placa);
    T("X20", "UF", 2, 2, OPC, v.UF);
    T("X21", "RNTC", 1, 20, OPC, v.RNTC);
    Fechar();
  };
  if (!Trim(t.veicTransp.placa).empty()) veiculo("veicTransp", t.veicTransp);
  for (const auto& r : t.Reboque) veiculo("reboque", r);
  T("X25a", "vagao", 1, 20, OPC, t.vagao);
  T("X25b", "balsa", 1, 20, OPC, t.balsa);
  for (const auto& v : t.Vol) {
    Abrir("vol");
    N("X27", "qVol", 1, 15, OPC, v.qVol);
    T("X28", "esp", 1, 60, OPC, v.esp);
    T("X29", "marca", 1, 60, OPC, v.marca);
    T("X30", "nVol", 1, 60, OPC, v.nVol);
    D("X31", "pesoL", 1, 15, OPC, v.pesoL, 3);
    D("X32", "pesoB", 1, 15, OPC, v.pesoB, 3);
    for (const auto& l : v.Lacres) {
      Abrir("lacres");
      T("X34", "nLacre", 1, 60, OBR, l.nLacre);
      Fechar();
    }
    Fechar();
  }
  Fechar();
}

void Gerador::Cobr() {
  const TCobr& c = nfe_.Cobr;
  const TFat& f = c.Fat;
  bool temFat = !Trim(f.nFat).empty() || f.vOrig > 0 || f.vDesc > 0 || f.vLiq > 0;
  if (!temFat && c.Dup.Vazia()) return;
  Abrir("cobr");
  if (temFat) {
    int oc = op_.CamposFatObrigatorios ? OBR : OPC;
    Abrir("fat");
    T("Y03", "nFat", 1, 60, oc, f.nFat, "Número da fatura");
    D("Y04", "vOrig", 1, 15, oc, f.vOrig, 2, "Valor original da fatura");
    D("Y05", "vDesc", 1, 15, oc, f.vDesc, 2, "Valor do desconto da fatura");
    D("Y06", "vLiq", 1, 15, oc, f.vLiq, 2, "Valor líquido da fatura");
    Fechar();
  }
  if (c.Dup.Count() > 120) Alerta("Y07", "dup", "Duplicata", "Número máximo de duplicatas excedido (máximo 120)");
  for (const auto& d : c.Dup) {
    Abrir("dup");
    T("Y08", "nDup", 1, 60, OBR, d.nDup, "Número da duplicata");
    Dt("Y09", "dVenc", OBR, d.dVenc, "Data de vencimento");
    D("Y10", "vDup", 1, 15, OBR, d.vDup, 2, "Valor da duplicata");
    Fechar();
  }
  Fechar();
}

void Gerador::Pag() {
  const TpagCollection& p = nfe_.pag;
  Abrir("pag");
  if (p.Count() > 100) Alerta("YA01", "detPag", "Pagamento", "Número máximo de pagamentos excedido (máximo 100)");
  if (p.Vazia()) Alerta("YA01a", "detPag", "Grupo Detalhamento do Pagamento", "Nenhum valor informado");
  for (const auto& d : p) {
    Abrir("detPag");
    if (d.indPag != TIndicadorPagamento::ipNenhum) E_("YA01b", "indPag", OPC, d.indPag);
    E_("YA02", "tPag", OBR, d.tPag, "Meio de pagamento");
    T("YA02a", "xPag", 2, 60, OPC, d.xPag, "Descrição do meio de pagamento");
    D("YA03", "vPag", 1, 15, OBR, d.vPag, 2, "Valor do pagamento");
    Dt("YA03a", "dPag", OPC, d.dPag, "Data do pagamento");
    if (!Trim(d.CNPJPag).empty() || !Trim(d.UFPag).empty()) {
      Dig("YA03b", "CNPJPag", 14, 14, OBR, ApenasDigitos(d.CNPJPag));
      T("YA03c", "UFPag", 2, 2, OBR, d.UFPag);
    }
    if (d.tpIntegra != TtpIntegra::tiNaoInformado) {
      Abrir("card");
      E_("YA04a", "tpIntegra", OBR, d.tpIntegra);
      Dig("YA05", "CNPJ", 14, 14, OPC, ApenasDigitos(d.CNPJ));
      if (d.tBand != TBandeiraCartao::bcNenhum) E_("YA06", "tBand", OPC, d.tBand);
      T("YA07", "cAut", 1, 128, OPC, d.cAut);
      Dig("YA07a", "CNPJReceb", 14, 14, OPC, ApenasDigitos(d.CNPJReceb));
      T("YA07b", "idTermPag", 1, 40, OPC, d.idTermPag);
      Fechar();
    }
    Fechar();
  }
  D("YA09", "vTroco", 1, 15, OPC, p.vTroco, 2, "Valor do troco");
  Fechar();
}

void Gerador::InfAdic() {
  const TInfAdic& a = nfe_.InfAdic;
  if (Trim(a.infAdFisco).empty() && Trim(a.infCpl).empty() && a.obsCont.Vazia() && a.obsFisco.Vazia() &&
      a.procRef.Vazia())
    return;
  Abrir("infAdic");
  T("Z02", "infAdFisco", 1, 2000, OPC, a.infAdFisco, "Informações adicionais de interesse do Fisco");
  T("Z03", "infCpl", 1, 5000, OPC, a.infCpl, "Informações complementares de interesse do contribuinte");
  if (a.obsCont.Count() > 10) Alerta("Z04", "obsCont", "", "Número máximo de observações excedido (máximo 10)");
  for (const auto& o : a.obsCont) {
    AbrirComAtributos("obsCont");
    Atributo("xCampo", PrepararTexto(o.xCampo, op_));
    T("Z06", "xTexto", 1, 60, OBR, o.xTexto);
    Fechar();
  }
  for (const auto& o : a.obsFisco) {
    AbrirComAtributos("obsFisco");
    Atributo("xCampo", PrepararTexto(o.xCampo, op_));
    T("Z09", "xTexto", 1, 60, OBR, o.xTexto);
    Fechar();
  }
  for (const auto& p : a.procRef) {
    Abrir("procRef");
    T("Z11", "nProc", 1, 60, OBR, p.nProc);
    E_("Z12", "indProc", OBR, p.indProc);
    if (p.tpAto != TtpAto::taNenhum) E_("Z13", "tpAto", OPC, p.tpAto);
    Fechar();
  }
  Fechar();
}

void Gerador::Cana() {
  const Tcana& c = nfe_.cana;
  if (Trim(c.safra).empty()) return;
  Abrir("cana");
  T("ZC02", "safra", 4, 9, OBR, c.safra);
  T("ZC03", "ref", 7, 7, OBR, c.ref);
  for (const auto& f : c.fordia) {
    AbrirComAtributos("forDia");
    Atributo("dia", std::to_string(f.dia));
    Dd("ZC06", "qtde", 1, 21, OBR, f.qtde, 10);
    Fechar();
  }
  Dd("ZC07", "qTotMes", 1, 21, OBR, c.qTotMes, 10);
  Dd("ZC08", "qTotAnt", 1, 21, OBR, c.qTotAnt, 10);
  Dd("ZC09", "qTotGer", 1, 21, OBR, c.qTotGer, 10);
  for (const auto& d : c.deduc) {
    Abrir("deduc");
    T("ZC11", "xDed", 1, 60, OBR, d.xDed);
    D("ZC12", "vDed", 1, 15, OBR, d.vDed, 2);
    Fechar();
  }
  D("ZC13", "vFor", 1, 15, OBR, c.vFor, 2);
  D("ZC14", "vTotDed", 1, 15, OBR, c.vTotDed, 2);
  D("ZC15", "vLiqFor", 1, 15, OBR, c.vLiqFor, 2);
  Fechar();
}

void Gerador::RespTec() {
  TinfRespTec& r = nfe_.infRespTec;
  if (Trim(r.CNPJ).empty()) return;
  Abrir("infRespTec");
  CNPJCPF("ZD02", r.CNPJ, OBR);
  T("ZD04", "xContato", 2, 60, OBR, r.xContato, "Nome da pessoa a ser contatada");
  T("ZD05", "email", 6, 60, OBR, r.email, "E-mail da pessoa jurídica a ser contatada");
  Dig("ZD06", "fone", 7, 12, OBR, ApenasDigitos(r.fone), "Telefone da pessoa jurídica a ser contatada");
  if (op_.IdCSRT > 0 && !op_.CSRT.empty()) {
    r.idCSRT = op_.IdCSRT;
    std::string dados = op_.CSRT + chave_;
    unsigned char hash[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(dados.data()), dados.size(), hash);
    r.hashCSRT = Base64Codificar({reinterpret_cast<const char*>(hash), SHA_DIGEST_LENGTH});
    N("ZD08", "idCSRT", 2, 2, OBR, r.idCSRT, "Identificador do CSRT");
    Campo("ZD09", "hashCSRT", 28, 28, OBR, r.hashCSRT, true, "Hash do CSRT");
  }
  Fechar();
}

void Gerador::Agro() {
  const Tagropecuario& a = nfe_.agropecuario;
  if (a.defensivo.Vazia() && Trim(a.guiaTransito.tpGuia).empty()) return;
  Abrir("agropecuario");
  if (!a.defensivo.Vazia()) {
    for (const auto& d : a.defensivo) {
      Abrir("defensivo");
      T("ZF04", "nReceituario", 1, 20, OBR, d.nReceituario);
      Dig("ZF05", "CPFRespTec", 11, 11, OBR, d.CPFRespTec);
      Fechar();
    }
  } else {
    const TguiaTransito& g = a.guiaTransito;
    Abrir("guiaTransito");
    T("ZF07", "tpGuia", 1, 1, OBR, g.tpGuia);
    T("ZF08", "UFGuia", 2, 2, OBR, g.UFGuia);
    T("ZF09", "serieGuia", 1, 9, OPC, g.serieGuia);
    Dig("ZF10", "nGuia", 1, 9, OBR, g.nGuia);
    Fechar();
  }
  Fechar();
}

void Gerador::Assinatura() {
  const TSignature& s = nfe_.Signature;
  if (s.DigestValue.empty() || s.SignatureValue.empty()) return;
  static const char* kDs = "http://www.w3.org/2000/09/xmldsig#";
  AbrirComAtributos("Signature");
  Atributo("xmlns", kDs);
  Abrir("SignedInfo");
  AbrirComAtributos("CanonicalizationMethod");
  Atributo("Algorithm", "http://www.w3.org/TR/2001/REC-xml-c14n-20010315");
  Fechar();
  AbrirComAtributos("SignatureMethod");
  Atributo("Algorithm", "http://www.w3.org/2000/09/xmldsig#rsa-sha1");
  Fechar();
  AbrirComAtributos("Reference");
  Atributo("URI", s.URI.empty() ? "#" + nfe_.infNFe.Id : s.URI);
  Abrir("Transforms");
  AbrirComAtributos("Transform");
  Atributo("Algorithm", "http://www.w3.org/2000/09/xmldsig#enveloped-signature");
  Fechar();
  AbrirComAtributos("Transform");
  Atributo("Algorithm", "http://www.w3.org/TR/2001/REC-xml-c14n-20010315");
  Fechar();
  Fechar();
  AbrirComAtributos("DigestMethod");
  Atributo("Algorithm", "http://www.w3.org/2000/09/xmldsig#sha1");
  Fechar();
  Elemento("DigestValue", s.DigestValue);
  Fechar();
  Fechar();
  Elemento("SignatureValue", s.SignatureValue);
  Abrir("KeyInfo");
  Abrir("X509Data");
  Elemento("X509Certificate", s.X509Certificate);
  Fechar();
  Fechar();
  Fechar();
}

void Gerador::Protocolo() {
  const TProcNFe& p = nfe_.procNFe;
  AbrirComAtributos("protNFe");
  Atributo("versao", p.versao.empty() ? "4.00" : p.versao);
  AbrirComAtributos("infProt");
  if (!p.Id.empty()) Atributo("Id", p.Id);
  Elemento("tpAmb", CodigoDe(p.tpAmb));
  Elemento("verAplic", p.verAplic);
  Elemento("chNFe", p.chNFe);
  Elemento("dhRecbto", p.dhRecbto.TemData() ? DataHoraTZ(p.dhRecbto) : "");
  Elemento("nProt", p.nProt);
  if (!p.digVal.empty()) Elemento("digVal", p.digVal);
  Elemento("cStat", std::to_string(p.cStat));
  Elemento("xMotivo", p.xMotivo);
  if (p.cMsg != 0 || !p.xMsg.empty()) {
    Elemento("cMsg", std::to_string(p.cMsg));
    Elemento("xMsg", p.xMsg);
  }
  Fechar();
  Fechar();
}

}  // namespace

bool TNFeXmlWriter::GerarXml() {
  InicializarLibXml();
  alertas_.clear();
  Gerador g(nfe_, op_, alertas_);
  xml_ = g.Gerar();
  return true;
}

std::string TNFeXmlWriter::Alertas() const {
  std::string r;
  for (const auto& a : alertas_) {
    if (!r.empty()) r += '\n';
    r += a;
  }
  return r;
}

}  // namespace zeb::nfe
