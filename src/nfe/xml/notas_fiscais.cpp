/*
 * Holds a list of NF-e documents, each a model with its XML texts, and moves them between text,
 * files and model. Loading normalizes the text, splits it into top-level NFe, nfeProc or procNFe
 * documents and reads each through NotaFiscal::LerXML. For a signed document, LerXML also keeps
 * the writer's output for the freshly read model. GerarXML compares against it to decide whether
 * the signed bytes can be returned unchanged. GravarXML writes the signed text, if any, through a
 * temporary file.
 */
#include "nfe/xml/notas_fiscais.hpp"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "base/texto.hpp"
#include "nfe/xml/xml_reader.hpp"
#include "nfe/xml/xml_seguro.hpp"
#include "nfe/xml/xml_writer.hpp"

namespace zeb::nfe {

namespace {

// Without this, SemDeclaracao would see non-blank bytes before "<?" and keep the declaration.
void TirarBOM(std::string& t) {
  if (t.size() >= 3 && static_cast<unsigned char>(t[0]) == 0xEF && static_cast<unsigned char>(t[1]) == 0xBB &&
      static_cast<unsigned char>(t[2]) == 0xBF)
    t.erase(0, 3);
}

// The declaration names an encoding other than UTF-8 (Latin-1 / Windows-1252 texts).
bool DeclaracaoNaoUtf8(const std::string& t) {
  // Only the first 100 characters are inspected, lowercased, so "UTF-8" and "utf-8" match alike.
  // An ISO-8859-1 encoding in the declaration gives true; a declaration without encoding, or no
  // declaration at all, gives false.
  std::string inicio = Minusculas(t.substr(0, 100));
  size_t d = inicio.find("<?xml");
  if (d == std::string::npos) return false;
  size_t fim = inicio.find("?>", d);
  size_t enc = inicio.find("encoding", d);
  if (enc == std::string::npos || (fim != std::string::npos && enc > fim)) return false;
  return inicio.find("utf-8", enc) == std::string::npos || (fim != std::string::npos && inicio.find("utf-8", enc) > fim);
}

// Returns the text after the first "?>" when "<?" is preceded only by blanks, e.g. "  <?xml
// ...?><NFe>" gives "<NFe>"; otherwise, or without "?>", the text comes back unchanged.
std::string SemDeclaracao(const std::string& t) {
  size_t a = t.find("<?");
  if (a == std::string::npos || zeb::Trim(t.substr(0, a)) != "") return t;
  size_t b = t.find("?>", a);
  if (b == std::string::npos) return t;
  return t.substr(b + 2);
}

// Start of the next top-level document (NFe, nfeProc or procNFe, with or without a
// namespace prefix) and its end. Each '<' costs a bounded look at the name after it, and
// the text after a document is never scanned again: linear in the text.
bool ProximoDocumento(const std::string& t, size_t de, size_t& inicio, size_t& fim) {
  static const char* nomes[] = {"nfeProc", "procNFe", "NFe"};
  constexpr size_t kNomeMaximo = 64;
  for (size_t p = t.find('<', de); p != std::string::npos; p = t.find('<', p + 1)) {
    size_t q = p + 1;
    size_t fimNome = q;
    // A closing tag ends the name at once on '/', giving an empty name that matches nothing; "<NFe
    // xmlns=...>" stops at the blank, giving NFe.
    while (fimNome < t.size() && fimNome - q <= kNomeMaximo && !std::isspace(static_cast<unsigned char>(t[fimNome])) &&
           t[fimNome] != '>' && t[fimNome] != '/' && t[fimNome] != '<')
      ++fimNome;
    if (fimNome - q > kNomeMaximo) continue;
    std::string qnome = t.substr(q, fimNome - q);
    size_t dp = qnome.find(':');
    // The prefix is dropped for matching, so nfe:NFe counts as NFe, but the closing tag is
    // searched with the full name, </nfe:NFe>.
    std::string local = dp == std::string::npos ? qnome : qnome.substr(dp + 1);
    for (const char* n : nomes) {
      if (local != n) continue;
      std::string fecha = "</" + qnome + ">";
      size_t f = ProcurarNaMarcacao(t, fecha, fimNome);
      // An unclosed document ends the whole scan, so nothing after it is returned.
      if (f == std::string::npos) return false;
      inicio = p;
      // fim points one past the closing tag, so an NFe nested in a taken nfeProc lies before fim
      // and is never returned on its own.
      fim = f + fecha.size();
      return true;
    }
  }
  return false;
}

}  // namespace

NotaFiscal::NotaFiscal(TNotasFiscais* dono) : NFe(dono ? TNFe(dono->Config()) : TNFe()), dono_(dono) {}

const Configuracoes& NotaFiscal::Config() const {
  static const Configuracoes padrao;
  return dono_ ? dono_->Config() : padrao;
}

// Keeps only the digits of Id, e.g. "NFe3519" gives "3519-nfe.xml"; an Id with no digits at all
// also raises the error.
std::string NotaFiscal::NomeArquivo() const {
  std::string digitos;
  for (char c : NFe.infNFe.Id)
    if (c >= '0' && c <= '9') digitos += c;
  if (digitos.empty()) throw std::runtime_error("ID Inválido. Impossível Salvar XML");
  return digitos + "-nfe.xml";
}

TNotasFiscais::TNotasFiscais(const Configuracoes* cfg) : cfg_(cfg) {}

NotaFiscal& TNotasFiscais::Add() {
  // Notes are held by unique_ptr, so a returned reference stays valid when later Add calls grow
  // the vector.
  itens_.push_back(std::make_unique<NotaFiscal>(this));
  return *itens_.back();
}

void TNotasFiscais::GerarNFe() {
  for (auto& n : itens_) n->GerarXML();
}

std::string TNotasFiscais::GravarXML(size_t indice, const std::string& arquivo, const std::string& pasta) {
  NotaFiscal& n = Items(indice);
  std::filesystem::path destino = arquivo.empty() ? std::filesystem::path(pasta) / n.NomeArquivo() : std::filesystem::path(arquivo);
  if (n.XMLOriginal.empty()) n.GerarXML();
  const std::string& texto = n.XMLAssinado.empty() ? n.XMLOriginal : n.XMLAssinado;
  if (destino.has_parent_path()) std::filesystem::create_directories(destino.parent_path());
  // Written beside and renamed, so a failure never leaves half a document under the name.
  std::filesystem::path tmp = destino;
  tmp += ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("Não foi possível criar o arquivo " + tmp.string());
    f.write(texto.data(), static_cast<std::streamsize>(texto.size()));
    f.flush();
    if (!f) throw std::runtime_error("Erro ao gravar o arquivo " + tmp.string());
  }
  // The text appears under destino only after the temporary file is fully written and flushed.
  std::filesystem::rename(tmp, destino);
  n.NomeArq = destino.string();
  return n.NomeArq;
}

std::string NotaFiscal::GerarXML() {
  TNFeXmlWriter w(NFe, OpcoesXmlWriter::De(Config()));
  w.GerarXml();
  Alertas = w.Alertas();
  // A read document with a kept signed text whose model still serializes exactly as right after
  // reading gets the bytes that were read as both texts.
  if (NFe.Lida && !assinadoLido_.empty() && w.Xml() == geradoDoLido_) {
    XMLOriginal = XMLAssinado = assinadoLido_;
    return XMLOriginal;
  }
  XMLOriginal = w.Xml();
  // This check is case-sensitive and unprefixed, unlike the lowercase search in LerXML.
  XMLAssinado = XMLOriginal.find("<Signature") != std::string::npos ? XMLOriginal : std::string();
  return XMLOriginal;
}

bool NotaFiscal::LerXML(const std::string& texto) {
  std::string t = texto;
  TirarBOM(t);
  // Encoding is decided before the declaration is removed, since the check reads it;
  // kDeclaracaoXml then takes its place.
  bool converter = DeclaracaoNaoUtf8(t);
  std::string corpo = SemDeclaracao(t);
  if (converter) corpo = zeb::AnsiParaUtf8(corpo);
  XMLOriginal = std::string(kDeclaracaoXml) + corpo;
  std::string min = Minusculas(XMLOriginal);
  XMLAssinado = (min.find("<signature") != std::string::npos || min.find(":signature") != std::string::npos)
                    ? XMLOriginal
                    : std::string();
  // The model is rebuilt from scratch so nothing from an earlier read remains.
  NFe = TNFe(Config());
  assinadoLido_.clear();
  geradoDoLido_.clear();
  TNFeXmlReader leitor(&NFe);
  const bool lido = leitor.LerXml(XMLOriginal);
  // The baseline for GerarXML's comparison is taken right after reading, before any change to NFe.
  if (!XMLAssinado.empty()) {
    TNFeXmlWriter w(NFe, OpcoesXmlWriter::De(Config()));
    w.GerarXml();
    geradoDoLido_ = w.Xml();
    assinadoLido_ = XMLAssinado;
  }
  return lido;
}

bool TNotasFiscais::LoadFromString(const std::string& texto, bool gerar) {
  VerificarLimitesXml(texto);
  std::string t = texto;
  TirarBOM(t);
  // Conversion happens once on the whole text; each piece handed to LerXML starts at its root tag
  // with no declaration, so it is not converted again.
  if (DeclaracaoNaoUtf8(t)) t = zeb::AnsiParaUtf8(SemDeclaracao(t));
  else t = SemDeclaracao(t);
  size_t de = 0, inicio = 0, fim = 0;
  while (ProximoDocumento(t, de, inicio, fim)) {
    NotaFiscal& n = Add();
    try {
      // LerXML's result is not checked: a document that reads as false is kept, and only an
      // exception removes it.
      n.LerXML(t.substr(inicio, fim - inicio));
    } catch (...) {
      itens_.pop_back();  // a document that could not be read is not kept half-filled
      throw;
    }
    if (gerar) n.GerarXML();
    de = fim;
  }
  // True whenever the collection holds any document, including ones added before this call.
  return Count() > 0;
}

bool TNotasFiscais::LoadFromFile(const std::string& arquivo, bool gerar) {
  const std::string t = LerArquivoXml(arquivo);
  size_t antes = Count();
  LoadFromString(t, gerar);
  // Only the documents this call added get the file name, found by comparing counts.
  for (size_t i = antes; i < Count(); ++i) Items(i).NomeArq = arquivo;
  return Count() > antes;
}

}  // namespace zeb::nfe
