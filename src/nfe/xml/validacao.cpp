/*
 * Compiles XML Schema files with libxml2 into a process-wide cache and validates documents against
 * them. Compilado turns a schema name into its canonical path and compares the folder's .xsd files
 * with the version recorded when that schema was compiled. It recompiles only when they differ,
 * and keeps a two-second shortcut for each name as given. While a schema compiles, a thread-local
 * folder lets CarregadorDeSchemas open files under that folder; every other load goes to the
 * loader installed before. ValidarSchema uses the tree the signer handed over when its text
 * matches, otherwise parses with LerXmlSeguro, and joins libxml2's messages with CR LF.
 */
#include "nfe/xml/validacao.hpp"

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/texto.hpp"
#include "nfe/xml/xml_seguro.hpp"

namespace zeb::nfe {
namespace fs = std::filesystem;

namespace {

// Schema files (and the files they include) are read from disk only while a schema of
// that folder is being compiled, on that thread; every other external load keeps
// failing as the safe parser wants.
thread_local const std::string* pastaSchemaEmCompilacao = nullptr;
// The loader in place when InicializarValidacao ran. Because InicializarLibXml runs first, this is
// normally the loader it installed, so every load outside the schema folder falls through to it.
xmlExternalEntityLoader carregadorAnterior = nullptr;

xmlParserInputPtr CarregadorDeSchemas(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
  if (pastaSchemaEmCompilacao && url) {
    std::string u = url;
    if (u.rfind("file://", 0) == 0) u.erase(0, 7);
    if (u.find("://") == std::string::npos) {
      std::error_code ec;
      std::string c = fs::weakly_canonical(u, ec).string();
      // The canonical path is opened, not the URL as given, so the prefix check and the opened
      // file are the same path.
      if (!ec && c.rfind(*pastaSchemaEmCompilacao, 0) == 0) return xmlNoNetExternalEntityLoader(c.c_str(), id, ctxt);
    }
  }
  return carregadorAnterior ? carregadorAnterior(url, id, ctxt) : nullptr;
}

// The loader is swapped once per process. It is captured after InicializarLibXml so the chain
// keeps that function's behaviour for every URL this loader does not accept.
void InicializarValidacao() {
  static std::once_flag once;
  std::call_once(once, [] {
    InicializarLibXml();
    carregadorAnterior = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(CarregadorDeSchemas);
  });
}

// libxml2 structured-error callback. `dados` must be the std::vector<std::string> registered with
// the context. Trailing CR and LF are removed so that Juntar's separators are the only line
// breaks.
void ColetarErro(void* dados, xmlErrorPtr erro) {
  if (!erro || !erro->message) return;
  std::string m = erro->message;
  while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) m.pop_back();
  static_cast<std::vector<std::string>*>(dados)->push_back(std::move(m));
}

// Joins with CR LF between items and none at the ends: {"a","b"} gives "a\r\nb", and an empty
// vector gives "".
std::string Juntar(const std::vector<std::string>& v) {
  std::string r;
  for (const auto& s : v) r += (r.empty() ? "" : "\r\n") + s;
  return r;
}

// The schema files of a folder as they stand: a new package usually changes an included
// file (leiauteNFe...) and not the main one, and an archive keeps its own file times.
struct VersaoSchemas {
  fs::file_time_type maisNovo{};
  std::uintmax_t bytes = 0;
  size_t arquivos = 0;
  bool operator==(const VersaoSchemas&) const = default;
};

// A .xsd whose time or size cannot be read is still counted, adding nothing else. If the folder
// cannot be listed, iteration stops and the result is what was gathered so far, possibly all zero.
VersaoSchemas VersaoDaPasta(const fs::path& pasta) {
  VersaoSchemas v;
  std::error_code ec;
  for (fs::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
    if (it->path().extension() != ".xsd") continue;
    std::error_code e2;
    const auto t = it->last_write_time(e2);
    if (!e2 && t > v.maisNovo) v.maisNovo = t;
    const auto b = it->file_size(e2);
    if (!e2) v.bytes += b;
    ++v.arquivos;
  }
  return v;
}

// Owns the compiled schema. It is shared through shared_ptr, so a validation in progress keeps its
// schema alive even after the cache entry is replaced by a recompiled one.
struct SchemaCompilado {
  xmlSchemaPtr schema = nullptr;
  VersaoSchemas versao;
  ~SchemaCompilado() { xmlSchemaFree(schema); }
};

std::mutex mutexCache;
// Keyed by canonical path. "./Schemas/x.xsd" and "Schemas/x.xsd" share one compiled schema.
std::map<std::string, std::shared_ptr<const SchemaCompilado>> cache;

// The existence check uses an error_code and reports a missing file as EValidacao. fs::canonical
// then uses the throwing overload.
std::string CaminhoVerificado(const std::string& arquivoSchema) {
  if (arquivoSchema.empty()) throw EValidacao("Arquivo de Schema não especificado");
  std::error_code ec;
  if (!fs::is_regular_file(arquivoSchema, ec)) throw EValidacao("Arquivo \r\n" + arquivoSchema + "\r\nNão encontrado");
  return fs::canonical(arquivoSchema).string();
}

// A schema asked for again within this interval is not looked up on disk again: the
// path resolution and the file time cost more than a small document's validation.
constexpr auto kReverificarSchema = std::chrono::seconds(2);

struct Consultado {
  std::shared_ptr<const SchemaCompilado> schema;
  std::chrono::steady_clock::time_point verificadoEm;
};
// Keyed by the name exactly as callers pass it; each entry records when that name was last checked
// on disk.
std::map<std::string, Consultado> porNomeDado;

// Fast path: a name checked less than kReverificarSchema ago returns its schema without touching
// the disk. The path and folder scan run outside the lock. The lock is then held through
// compilation, so concurrent callers wait instead of compiling the same schema twice.
std::shared_ptr<const SchemaCompilado> Compilado(const std::string& arquivoSchema) {
  InicializarValidacao();
  const auto agora = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> trava(mutexCache);
    auto it = porNomeDado.find(arquivoSchema);
    if (it != porNomeDado.end() && agora - it->second.verificadoEm < kReverificarSchema) return it->second.schema;
  }
  std::string caminho = CaminhoVerificado(arquivoSchema);
  const auto versao = VersaoDaPasta(fs::path(caminho).parent_path());
  std::lock_guard<std::mutex> trava(mutexCache);
  auto it = cache.find(caminho);
  // The folder version is compared, not only the main file, because an included file can change
  // alone.
  if (it != cache.end() && it->second->versao == versao) {
    porNomeDado[arquivoSchema] = {it->second, agora};
    return it->second;
  }

  // The trailing '/' is what CarregadorDeSchemas's prefix comparison relies on.
  std::string pasta = fs::path(caminho).parent_path().string() + "/";
  std::vector<std::string> erros;
  auto s = std::make_shared<SchemaCompilado>();
  s->versao = versao;
  // Points at a local string and is valid only until the reset below; it is reset before the throw
  // on failure.
  pastaSchemaEmCompilacao = &pasta;
  xmlSchemaParserCtxtPtr pctxt = xmlSchemaNewParserCtxt(caminho.c_str());
  if (pctxt) {
    xmlSchemaSetParserStructuredErrors(pctxt, ColetarErro, &erros);
    s->schema = xmlSchemaParse(pctxt);
    xmlSchemaFreeParserCtxt(pctxt);
  }
  pastaSchemaEmCompilacao = nullptr;
  // A context that could not be created also ends here, with no collected messages after the path.
  if (!s->schema) throw EValidacao("Erro ao carregar o Schema " + caminho + "\r\n" + Juntar(erros));
  cache[caminho] = s;
  porNomeDado[arquivoSchema] = {s, agora};
  return s;
}

}  // namespace

// Used to surface a missing or broken schema before any document is validated.
void PrepararSchema(const std::string& arquivoSchema) { Compilado(arquivoSchema); }

bool ValidarSchema(std::string_view xml, const std::string& arquivoSchema, std::string& mensagem) {
  mensagem.clear();
  // The schema is resolved first, so a missing or uncompilable schema throws even when the XML is
  // also bad.
  auto schema = Compilado(arquivoSchema);
  DocXml doc = TomarArvoreEntregue(xml);  // the document just signed is not parsed again
  if (!doc) try {
      doc = LerXmlSeguro(xml);
    } catch (const ErroXml& e) {
      mensagem = e.what();
      return false;
    }
  std::vector<std::string> erros;
  xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema->schema);
  if (!v) throw EValidacao("Sem memória para validar o XML");
  xmlSchemaSetValidStructuredErrors(v, ColetarErro, &erros);
  int r = xmlSchemaValidateDoc(v, doc.get());
  xmlSchemaFreeValidCtxt(v);
  // xmlSchemaValidateDoc returns 0 for a valid document, a positive code for invalid content and a
  // negative one for internal errors. Any non-zero code with no collected message is reported as
  // "Erro <code> na validação do XML".
  if (r == 0) return true;
  mensagem = erros.empty() ? "Erro " + std::to_string(r) + " na validação do XML" : Juntar(erros);
  return false;
}

// A UTF-8 BOM is skipped only while looking for the declaration; the result never carries it. The
// first "<NFe xmlns" is taken whole. Its end is found by ProcurarNaMarcacao, and +6 keeps the six
// characters of "</NFe>".
std::string ExtrairNFe(std::string_view xml) {
  std::string declaracao;
  size_t p = 0;
  if (xml.substr(0, 3) == "\xEF\xBB\xBF") p = 3;
  if (xml.substr(p, 5) == "<?xml") {
    size_t f = xml.find("?>", p);
    if (f != std::string_view::npos) declaracao = std::string(xml.substr(p, f + 2 - p));
  }
  size_t ini = xml.find("<NFe xmlns");
  if (ini != std::string_view::npos) {
    size_t fim = ProcurarNaMarcacao(xml, "</NFe>", ini);
    if (fim == std::string_view::npos) return {};
    return declaracao + std::string(xml.substr(ini, fim + 6 - ini));
  }
  // <NFe> without its own namespace (inherited from nfeProc, say): declare it.
  for (ini = xml.find("<NFe"); ini != std::string_view::npos; ini = xml.find("<NFe", ini + 1)) {
    char c = ini + 4 < xml.size() ? xml[ini + 4] : '\0';
    if (c != '>' && c != ' ') continue;
    size_t abre = xml.find('>', ini);
    size_t fim = ProcurarNaMarcacao(xml, "</NFe>", ini);
    // An opening '>' after the closing tag means the tags are out of order, so nothing is
    // extracted.
    if (abre == std::string_view::npos || fim == std::string_view::npos || abre > fim) return {};
    return declaracao + "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">" +
           std::string(xml.substr(abre + 1, fim - abre - 1)) + "</NFe>";
  }
  return {};
}

// Example: ("", "/opt/app") gives "/opt/app/Schemas/". A path already ending in '/' or '\' is left
// as is.
std::string PastaSchemas(const std::string& pathSchemas, const std::string& pastaBase) {
  std::string p = pathSchemas.empty() ? (fs::path(pastaBase) / "Schemas").string() : pathSchemas;
  if (p.empty() || (p.back() != '/' && p.back() != '\\')) p += '/';
  return p;
}

// Example: ("Schemas/", "4.00") gives "Schemas/nfe_v4.00.xsd". The folder must already end in a
// separator, as PastaSchemas guarantees.
std::string ArquivoSchemaNFe(const std::string& pastaSchemas, const std::string& versao) {
  return pastaSchemas + "nfe_v" + versao + ".xsd";
}

}  // namespace zeb::nfe
