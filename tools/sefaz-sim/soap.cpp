/*
 * Implements the simulated authorizer's SOAP services on a SQLite database kept in the folder.
 * Tratar parses the SOAP 1.2 envelope and copies the message into a document of its own. It
 * validates that copy against the schemas compiled by the constructor and checks its signatures,
 * all before taking mutex_. Under the lock it looks up any answer programmed for the request's
 * key, then runs one handler inside a BEGIN IMMEDIATE transaction that commits on success and
 * rolls back on an exception. Handlers build the reply XML as strings and keep notes, events,
 * lots, voidings, per-key counts and sequences in tables. Programar and ContagemDaChave open their
 * own connection to the same file, so another process can program answers and read counts while
 * the simulator runs.
 */
#include "tools/sefaz-sim/soap.hpp"

#include <libxml/tree.h>
#include <openssl/x509.h>
#include <xmlsec/crypto.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <chrono>
#include <iostream>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "base/texto.hpp"
#include "nfe/sefaz/webservice.hpp"
#include "nfe/xml/xml_seguro.hpp"
#include "tools/sefaz-sim/cenario.hpp"
#include "tools/sefaz-sim/epec.hpp"
#include "tools/sefaz-sim/sqlite_sim.hpp"

namespace zeb::sim {

namespace fs = std::filesystem;
using nfe::FilhoLocal;
using nfe::TextoFilho;

namespace {

// Namespace of every ret* element the handlers build; the wrapping nfeResultMsg takes its wsdl
// namespace from Envelope instead.
constexpr const char* kNS = "http://www.portalfiscal.inf.br/nfe";
// Tratar refuses any root that is not Envelope in this namespace, and replies and faults are
// written in it too.
constexpr const char* kSoap12 = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char* kVerAplic = "ZEBSIM-1.0";

// Subtracting three hours and formatting with gmtime_r gives Brasília wall-clock time whatever the
// host time zone, and the offset is written as a fixed "-03:00". Characters 2 and 3 of the result,
// the year's last two digits, go into every protocol number.
std::string Agora() {
  // Brasília time (UTC-3), as the authorizers write it.
  std::time_t t = std::time(nullptr) - 3 * 3600;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S-03:00", &tm);
  return buf;
}

// Escapes the four characters that would break element text or a double-quoted attribute. Every
// value passed to Tag goes through it, while XML fragments such as stored protocols and events are
// concatenated as they are.
std::string Esc(const std::string& s) {
  std::string r;
  for (char c : s) {
    switch (c) {
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '&': r += "&amp;"; break;
      case '"': r += "&quot;"; break;
      default: r += c;
    }
  }
  return r;
}

std::string Tag(const std::string& nome, const std::string& valor) {
  return "<" + nome + ">" + Esc(valor) + "</" + nome + ">";
}

// ws names the web service: "NFeAutorizacao4" gives nfeResultMsg the namespace
// ".../nfe/wsdl/NFeAutorizacao4". ret is inserted unescaped.
std::string Envelope(const std::string& ws, const std::string& ret) {
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"") + kSoap12 +
         "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
         "<soap:Body><nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/" +
         ws + "\">" + ret + "</nfeResultMsg></soap:Body></soap:Envelope>";
}

// Left-pads with zeros to `digitos` characters, or keeps only the last `digitos` when longer.
// Sufixo(42, 10) is "0000000042" and Sufixo(12345, 3) is "345", so a sequence that outgrows the
// width wraps without changing the number's length.
std::string Sufixo(long long n, int digitos) {
  std::string s = std::to_string(n);
  if (static_cast<int>(s.size()) < digitos) s = std::string(digitos - s.size(), '0') + s;
  return s.substr(s.size() - digitos);
}

// FULLMUTEX lets the connection be used from several threads. The 5000 ms busy timeout makes a
// connection wait for another one's lock, such as Programar's or the simulator's, instead of
// failing at once with SQLITE_BUSY. Throws when the file cannot be opened.
void AbrirBanco(const std::string& pasta, sqlite3** db) {
  std::string arq = (fs::path(pasta) / "sefaz-sim.sqlite").string();
  if (sqlite3_open_v2(arq.c_str(), db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK)
    throw std::runtime_error("não foi possível abrir " + arq);
  sqlite3_busy_timeout(*db, 5000);
}

// Every element's Id attribute is registered, so "#NFe..." references resolve.
void RegistrarIds(xmlDoc* doc, xmlNode* n) {
  // Walks the siblings and recurses into each child, so every element of the tree is visited. A
  // value already in the ID table is not added again, so for a repeated Id the first element found
  // keeps it.
  for (; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (xmlAttr* a = xmlHasProp(n, BAD_CAST "Id")) {
      xmlChar* v = xmlNodeListGetString(doc, a->children, 1);
      if (v && !xmlGetID(doc, v)) xmlAddID(nullptr, doc, v, a);
      xmlFree(v);
    }
    RegistrarIds(doc, n->children);
  }
}

// The public key of a certificate seen before on this connection thread: decoding it
// costs more than checking the signature with it.
EVP_PKEY* ChaveDoCertificado(const std::string& base64) {
  struct Libera {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  };
  // The cache is per thread, so it needs no lock. It is keyed by the certificate's base64 text and
  // emptied whole once it holds 64 entries. Returned pointers stay owned by the cache and stay
  // valid only until a later call on the same thread clears it.
  thread_local std::map<std::string, std::unique_ptr<EVP_PKEY, Libera>> chaves;
  auto it = chaves.find(base64);
  if (it != chaves.end()) return it->second.get();
  std::string der = Base64Decodificar(base64);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  // An empty or undecodable certificate yields nullptr, which the caller treats as a failed
  // signature, and nothing is cached for it.
  X509* x = der.empty() ? nullptr : d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  EVP_PKEY* k = x ? X509_get_pubkey(x) : nullptr;
  X509_free(x);
  if (!k) return nullptr;
  if (chaves.size() >= 64) chaves.clear();
  return chaves.emplace(base64, std::unique_ptr<EVP_PKEY, Libera>(k)).first->second.get();
}

// Verifies the Signature child of `pai` with the key of its own X509 certificate (the
// chain is not checked, as a test double needs).
bool VerificarAssinatura(xmlDoc* doc, xmlNode* pai) {
  // IDs are registered on the whole document before each check, because the Reference URI may
  // point at any element of it.
  RegistrarIds(doc, xmlDocGetRootElement(doc));
  // Only a Signature that is a direct child of pai, in the XML-DSig namespace, is looked at; one
  // deeper in the tree counts as missing.
  xmlNode* sig = xmlSecFindChild(pai, xmlSecNodeSignature, xmlSecDSigNs);
  if (!sig) return false;
  EVP_PKEY* chave = ChaveDoCertificado(
      TextoFilho(FilhoLocal(FilhoLocal(sig, "KeyInfo"), "X509Data"), "X509Certificate"));
  if (!chave) return false;
  // The cache keeps its own reference, and xmlSecOpenSSLEvpKeyAdopt takes ownership of the
  // reference it receives. An extra reference is therefore added first, and it is dropped again if
  // adoption fails.
  EVP_PKEY_up_ref(chave);
  xmlSecKeyDataPtr dados = xmlSecOpenSSLEvpKeyAdopt(chave);
  if (!dados) {
    EVP_PKEY_free(chave);
    return false;
  }
  xmlSecKeyPtr k = xmlSecKeyCreate();
  // Until SetValue succeeds, dados is owned by this function and destroyed here; after that, the
  // key k owns it.
  if (!k || xmlSecKeySetValue(k, dados) < 0) {
    xmlSecKeyDataDestroy(dados);
    if (k) xmlSecKeyDestroy(k);
    return false;
  }
  bool ok = false;
  xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
  if (!ctx) {
    xmlSecKeyDestroy(k);
    return false;
  }
  // The key is attached directly, without a key manager, so only the certificate embedded in the
  // signature can validate it.
  ctx->signKey = k;
  // xmlSecDSigCtxVerify also returns success for a signature that does not match and reports the
  // mismatch through status, so both results are checked.
  ok = xmlSecDSigCtxVerify(ctx, sig) >= 0 && ctx->status == xmlSecDSigStatusSucceeded;
  xmlSecDSigCtxDestroy(ctx);
  return ok;
}

// The signatures of the request this thread handles, checked before it waits for the
// database lock: concurrent requests then queue only for the database.
thread_local std::map<const xmlNode*, bool> assinaturasConferidas;

// Clears the previous request's results on this thread. It then checks each NFe child of enviNFe,
// each evento child of envEvento, or the inutNFe message itself; any other message leaves the map
// empty. Results are keyed by node pointer, so they hold only for the copy document of the current
// request.
void ConferirAssinaturas(xmlDoc* doc, xmlNode* msg, const std::string& nome) {
  assinaturasConferidas.clear();
  auto conferir = [&](xmlNode* pai) { assinaturasConferidas[pai] = VerificarAssinatura(doc, pai); };
  if (nome == "enviNFe") {
    for (xmlNode* n = msg->children; n; n = n->next)
      if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST "NFe") == 0) conferir(n);
  } else if (nome == "envEvento") {
    for (xmlNode* n = msg->children; n; n = n->next)
      if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST "evento") == 0) conferir(n);
  } else if (nome == "inutNFe") {
    conferir(msg);
  }
}

// A node that was not checked in advance is verified now, which means under the caller's lock.
bool AssinaturaValida(xmlDoc* doc, xmlNode* pai) {
  auto it = assinaturasConferidas.find(pai);
  return it != assinaturasConferidas.end() ? it->second : VerificarAssinatura(doc, pai);
}

// Taken from the first Reference of pai's Signature. It becomes digVal in the protocol and in the
// nfe table.
std::string DigestValue(xmlNode* pai) {
  xmlNode* sig = FilhoLocal(pai, "Signature");
  xmlNode* ref = FilhoLocal(FilhoLocal(sig, "SignedInfo"), "Reference");
  return TextoFilho(ref, "DigestValue");
}

// Appends each validation message, without trailing line breaks, joined by "; ". Once the
// collected text passes 2000 characters, later messages are dropped, which bounds the log line
// Validar writes.
void ColetarErro(void* ud, const xmlError* e) {
  auto* s = static_cast<std::string*>(ud);
  if (!e || !e->message || s->size() > 2000) return;
  std::string m = e->message;
  while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) m.pop_back();
  if (!s->empty()) *s += "; ";
  *s += m;
}

// The reason of a status a test programs.
std::string MotivoDoStatus(const std::string& cStat) {
  // Codes missing from the table get the generic programmed reason, so every three-digit code that
  // Programar accepts still has an xMotivo.
  static const std::map<std::string, std::string> kMotivos{
      {"108", "Serviço Paralisado Momentaneamente (curto prazo)"},
      {"155", "Cancelamento de NF-e homologado fora de prazo"},
      {"217", "Rejeição: NF-e não consta na base de dados da SEFAZ"},
      {"241", "Rejeição: Um número da faixa já foi utilizado"},
      {"501", "Rejeição: Prazo de cancelamento superior ao previsto na Legislação"},
      {"573", "Rejeição: Duplicidade de Evento"},
      {"656", "Rejeição: Consumo Indevido"},
      {"999", "Rejeição: Erro não catalogado"},
  };
  auto it = kMotivos.find(cStat);
  return it != kMotivos.end() ? it->second : "Rejeição: resposta programada no simulador";
}

// Exactly the four transport faults that Programar accepts per key; timeoutEvento and retomada
// exist only as faults for the whole run.
bool EhFalha(const std::string& resposta) {
  return resposta == "http500" || resposta == "queda" || resposta == "timeout" || resposta == "malformada";
}

// Every file listed must exist in pastaSchemas, or the constructor throws. Tratar picks among them
// by message name and, for events, by tpEvento.
const std::vector<std::string> kSchemas{"consStatServ_v4.00.xsd", "consSitNFe_v4.00.xsd", "enviNFe_v4.00.xsd",
                                        "consReciNFe_v4.00.xsd",  "envEvento_v1.00.xsd",  "envEventoCancNFe_v1.00.xsd",
                                        "envEPEC_v1.00.xsd",      "inutNFe_v4.00.xsd"};

}  // namespace

// A SOAP 1.2 Receiver fault. The text is escaped, so exception messages can be embedded in it.
std::string FaultSoap(const std::string& texto) {
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"") + kSoap12 +
         "\"><soap:Body><soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code>"
         "<soap:Reason><soap:Text xml:lang=\"pt-BR\">" +
         Esc(texto) + "</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>";
}

// Opens the folder's database, creates any missing table, then compiles every schema. It throws if
// the database cannot be opened or any schema fails to load. Because the tables are created only
// if they do not exist, notes, events and counts from earlier runs persist across restarts.
ServicosSimulados::ServicosSimulados(const Opcoes& o) : o_(o) {
  AbrirBanco(o.pasta, &db_);
  Exec(db_,
       // NORMAL in WAL mode survives the simulator being killed, which is all a test
       // double's state needs; a sync per statement would make it the slowest party.
       "PRAGMA journal_mode=WAL;"
       "PRAGMA synchronous=NORMAL;"
       "CREATE TABLE IF NOT EXISTS nfe(chave TEXT PRIMARY KEY, cnpj TEXT, modelo TEXT, serie TEXT, numero TEXT,"
       " situacao INTEGER, nprot TEXT, dhrecbto TEXT, digval TEXT, xml TEXT);"
       // The duplicate-number check runs on every authorization.
       "CREATE INDEX IF NOT EXISTS nfe_numero ON nfe(cnpj, modelo, serie, numero);"
       "CREATE TABLE IF NOT EXISTS evento(chave TEXT, tpevento TEXT, nseq INTEGER, nprot TEXT, dhreg TEXT,"
       " xml TEXT, PRIMARY KEY(chave, tpevento, nseq));"
       "CREATE TABLE IF NOT EXISTS lote(nrec TEXT PRIMARY KEY, consultas INTEGER, cuf INTEGER, tpamb TEXT,"
       " protocolos TEXT);"
       "CREATE TABLE IF NOT EXISTS inutilizacao(id TEXT PRIMARY KEY, nprot TEXT, dhrecbto TEXT);"
       "CREATE TABLE IF NOT EXISTS requisicoes_por_chave(chave TEXT, servico TEXT, quantidade INTEGER,"
       " PRIMARY KEY(chave, servico));"
       "CREATE TABLE IF NOT EXISTS sequencia(nome TEXT PRIMARY KEY, valor INTEGER);"
       "CREATE TABLE IF NOT EXISTS programacao(chave TEXT, servico TEXT, resposta TEXT, PRIMARY KEY(chave, servico));");
  // The EPEC tables share this connection, so their writes join the same per-request transaction.
  CriarTabelasEpec(db_);
  // Schemas are read once, before untrusted XML is parsed with external loading off.
  for (const auto& x : kSchemas) {
    std::string caminho = (fs::path(o.pastaSchemas) / x).string();
    // Each schema is compiled once here. The compiled xmlSchemaPtr is only read afterwards, which
    // lets Validar run outside mutex_.
    xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(caminho.c_str());
    xmlSchemaPtr s = pc ? xmlSchemaParse(pc) : nullptr;
    if (pc) xmlSchemaFreeParserCtxt(pc);
    if (!s) throw std::runtime_error("schema não carregado: " + caminho);
    schemas_[x] = s;
  }
}

// Frees each compiled schema, then closes the connection.
ServicosSimulados::~ServicosSimulados() {
  for (auto& [_, s] : schemas_) xmlSchemaFree(s);
  sqlite3_close(db_);
}

// Creates a fresh validation context per call, because a context holds the state of one run while
// the compiled schema is shared between threads. Returns an empty string for a valid document.
// Otherwise it returns the collected messages, or "documento inválido" when the validator reported
// none, so callers only test for emptiness. A name missing from schemas_ also counts as a schema
// error.
std::string ServicosSimulados::Validar(xmlDoc* mensagem, const std::string& arquivoXsd) {
  auto it = schemas_.find(arquivoXsd);
  if (it == schemas_.end()) return "schema desconhecido " + arquivoXsd;
  xmlSchemaValidCtxtPtr vc = xmlSchemaNewValidCtxt(it->second);
  std::string erros;
  xmlSchemaSetValidStructuredErrors(vc, reinterpret_cast<xmlStructuredErrorFunc>(&ColetarErro), &erros);
  int rc = xmlSchemaValidateDoc(vc, mensagem);
  xmlSchemaFreeValidCtxt(vc);
  if (rc != 0 && erros.empty()) erros = "documento inválido";
  if (rc != 0) std::cerr << "zebnfe-sefaz-sim: " << arquivoXsd << ": " << erros << std::endl;
  return rc == 0 ? std::string() : erros;
}

// An upsert: the first request for a (chave, servico) pair inserts quantidade 1, and each later
// one adds 1. ContagemDaChave sums these totals.
void ServicosSimulados::Contar(const std::string& chave, const std::string& servico) {
  Sql(db_,
      "INSERT INTO requisicoes_por_chave(chave, servico, quantidade) VALUES(?1, ?2, 1) "
      "ON CONFLICT(chave, servico) DO UPDATE SET quantidade = quantidade + 1")(1, chave)(2, servico)
      .Passo();
}

// Increments the counter, then reads it back; the first call for a name returns 1. Handlers call
// it under mutex_ and inside Tratar's transaction, so two requests never get the same value. A
// request that is rolled back also undoes its increment.
long long ServicosSimulados::ProximoNumero(const std::string& nome) {
  Sql(db_,
      "INSERT INTO sequencia(nome, valor) VALUES(?1, 1) ON CONFLICT(nome) DO UPDATE SET valor = valor + 1")(1, nome)
      .Passo();
  Sql s(db_, "SELECT valor FROM sequencia WHERE nome = ?1");
  s(1, nome).Passo();
  return s.Inteiro(0);
}

// Returns a status, a body and a Falha. A Falha other than nenhuma tells the server to act out a
// transport fault instead of sending the body. Parsing, schema validation and signature checks run
// before the lock, so concurrent requests overlap there and queue only at mutex_.
ServicosSimulados::Resposta ServicosSimulados::Tratar(const std::string& caminho, const std::string& corpo) {
  // An authorizer out of service answers its status service only.
  const int paralisado = StatusParalisacao(o_.pasta, caminho);
  // While StatusParalisacao returns a nonzero code for this path, every service except the status
  // service gets the queda fault. The status service answers with that code instead.
  if (paralisado && ServicoDoCaminho(caminho) != "NfeStatusServico") return {200, "", Falha::queda};
  nfe::DocXml env;
  try {
    // The body is parsed with a 4 MiB limit. A parse error becomes a 500 SOAP fault instead of an
    // exception reaching the server.
    env = nfe::LerXmlSeguro(corpo, 4u * 1024u * 1024u);
  } catch (const std::exception& e) {
    return {500, FaultSoap(std::string("XML mal formado: ") + e.what())};
  }
  xmlNode* raiz = xmlDocGetRootElement(env.get());
  if (!raiz || xmlStrcmp(raiz->name, BAD_CAST "Envelope") != 0 || !raiz->ns ||
      xmlStrcmp(raiz->ns->href, BAD_CAST kSoap12) != 0)
    return {500, FaultSoap("Envelope SOAP 1.2 esperado")};
  xmlNode* dados = FilhoLocal(FilhoLocal(raiz, "Body"), "nfeDadosMsg");
  xmlNode* msg = nullptr;
  // The message is the first element child of nfeDadosMsg. Text before it is skipped, and any
  // later sibling is ignored.
  for (xmlNode* n = dados ? dados->children : nullptr; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE) {
      msg = n;
      break;
    }
  if (!msg) return {500, FaultSoap("nfeDadosMsg sem mensagem")};
  const std::string nome = reinterpret_cast<const char*>(msg->name);

  // The message alone, as its own document, for the schema and the signatures: written
  // out and read again, so no namespace of the envelope enters the canonical form.
  nfe::DocXml doc;
  try {
    doc = nfe::LerXmlSeguro(nfe::XmlDoNo(env.get(), msg), 4u * 1024u * 1024u);
  } catch (const std::exception& e) {
    return {500, FaultSoap(std::string("Mensagem mal formada: ") + e.what())};
  }
  xmlNode* copia = xmlDocGetRootElement(doc.get());

  // Schema and signatures need nothing shared (the compiled schemas are only read).
  std::string xsd;
  if (nome == "consStatServ") xsd = "consStatServ_v4.00.xsd";
  else if (nome == "consSitNFe") xsd = "consSitNFe_v4.00.xsd";
  else if (nome == "enviNFe") xsd = "enviNFe_v4.00.xsd";
  else if (nome == "consReciNFe") xsd = "consReciNFe_v4.00.xsd";
  else if (nome == "inutNFe") xsd = "inutNFe_v4.00.xsd";
  else if (nome == "envEvento") {
    const std::string tp = TextoFilho(FilhoLocal(FilhoLocal(copia, "evento"), "infEvento"), "tpEvento");
    // tpEvento 110111 uses the cancellation schema, 110140 the EPEC schema, and any other type the
    // generic event schema. A message name with no schema leaves erroSchema empty and is refused
    // later as unrecognised.
    xsd = tp == "110111" ? "envEventoCancNFe_v1.00.xsd" : tp == "110140" ? "envEPEC_v1.00.xsd" : "envEvento_v1.00.xsd";
  }
  const std::string erroSchema = xsd.empty() ? std::string() : Validar(doc.get(), xsd);
  ConferirAssinaturas(doc.get(), copia, nome);

  // From here on, one request at a time reads and writes the database and the programmed answers.
  std::lock_guard g(mutex_);
  try {
    // An answer programmed for the request's key: a transport fault goes back to the server.
    std::string programado, chave, contado;
    if (nome == "consSitNFe") {
      chave = TextoFilho(copia, "chNFe"), contado = "NfeConsultaProtocolo";
      programado = Programado(chave, "consulta");
    } else if (nome == "envEvento") {
      xmlNode* inf = FilhoLocal(FilhoLocal(copia, "evento"), "infEvento");
      chave = TextoFilho(inf, "chNFe"), contado = "RecepcaoEvento";
      // Only cancellation events (110111) look up a programmed answer; other event types ignore
      // programming.
      if (TextoFilho(inf, "tpEvento") == "110111") programado = Programado(chave, "cancelamento");
    } else if (nome == "inutNFe") {
      const std::string id = nfe::AtributoNo(FilhoLocal(copia, "infInut"), "Id");
      // A voiding is looked up by its Id without the first two characters, so an Id "XX123" is
      // looked up as "123".
      programado = Programado(id.size() > 2 ? id.substr(2) : id, "inutilizacao");
    }
    // A request that gets a fault still arrived: the count shows whether it came again.
    if (EhFalha(programado)) {
      // A voiding has no chave here, so a programmed fault on a voiding is not counted.
      if (!chave.empty()) Contar(chave, contado);
      // The body stays empty because the server acts out the returned Falha instead of answering.
      return {200, "", FalhaDeTexto(programado)};
    }
    // The write lock is taken before any handler reads. Each request's reads, counts, sequence
    // numbers and inserts then form one atomic unit that commits together or not at all.
    Exec(db_, "BEGIN IMMEDIATE");
    std::string ret;
    if (nome == "consStatServ") {
      ret = Envelope("NFeStatusServico4",
                     StatusServico(copia, erroSchema, paralisado));
    } else if (nome == "consSitNFe") {
      ret = Envelope("NFeConsultaProtocolo4",
                     ConsultaProtocolo(copia, erroSchema, programado));
    } else if (nome == "enviNFe") {
      ret = Envelope("NFeAutorizacao4", Autorizacao(doc.get(), copia, erroSchema));
    } else if (nome == "consReciNFe") {
      ret = Envelope("NFeRetAutorizacao4", RetAutorizacao(copia, erroSchema));
    } else if (nome == "envEvento") {
      xmlNode* inf = FilhoLocal(FilhoLocal(copia, "evento"), "infEvento");
      const std::string tp = TextoFilho(inf, "tpEvento");
      std::string xsd = tp == "110111"   ? "envEventoCancNFe_v1.00.xsd"
                        : tp == "110140" ? "envEPEC_v1.00.xsd"
                                         : "envEvento_v1.00.xsd";
      ret = Envelope("NFeRecepcaoEvento4", Evento(doc.get(), copia, erroSchema, programado));
    } else if (nome == "inutNFe") {
      ret = Envelope("NFeInutilizacao4",
                     Inutilizacao(doc.get(), copia, erroSchema, programado));
    } else {
      // An unknown message name rolls back the still-empty transaction and is answered with a
      // fault.
      Exec(db_, "ROLLBACK");
      return {500, FaultSoap("Mensagem não reconhecida: " + nome)};
    }
    Exec(db_, "COMMIT");
    (void)caminho;
    return {200, ret};
  } catch (const std::exception& e) {
    // Any exception thrown inside a handler, such as a std::stoll on non-numeric text, undoes
    // every write of the request, including counts and sequence numbers. The exception becomes a
    // 500 fault.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return {500, FaultSoap(std::string("Falha do simulador: ") + e.what())};
  }
}

// Returns empty when nothing is programmed for the pair. "normal" is never stored, because
// Programar deletes the row for it.
std::string ServicosSimulados::Programado(const std::string& chave, const std::string& servico) {
  Sql s(db_, "SELECT resposta FROM programacao WHERE chave = ?1 AND servico = ?2");
  return s(1, chave)(2, servico).Passo() ? s.Texto(0) : std::string();
}

// A schema error gives 225, otherwise a paralisation code, otherwise 107 "in operation". tpAmb
// defaults to 2. cUF defaults to 35 only in the schema-error reply.
std::string ServicosSimulados::StatusServico(xmlNode* msg, const std::string& erroSchema, int paralisado) {
  std::string tpAmb = TextoFilho(msg, "tpAmb"), cUF = TextoFilho(msg, "cUF");
  std::string r = std::string("<retConsStatServ versao=\"4.00\" xmlns=\"") + kNS + "\">" +
                  Tag("tpAmb", tpAmb.empty() ? "2" : tpAmb) + Tag("verAplic", kVerAplic);
  if (!erroSchema.empty())
    r += Tag("cStat", "225") + Tag("xMotivo", "Rejeição: Falha no Schema XML") + Tag("cUF", cUF.empty() ? "35" : cUF) +
         Tag("dhRecbto", Agora());
  else if (paralisado)
    r += Tag("cStat", std::to_string(paralisado)) +
         Tag("xMotivo", paralisado == 109 ? "Servico Paralisado sem Previsao" : "Servico Paralisado Momentaneamente") +
         Tag("cUF", cUF) + Tag("dhRecbto", Agora());
  else
    r += Tag("cStat", "107") + Tag("xMotivo", "Servico em Operacao") + Tag("cUF", cUF) + Tag("dhRecbto", Agora()) +
         Tag("tMed", "1");
  return r + "</retConsStatServ>";
}

// The query is counted before any check, so rejected and limited queries also show in
// ContagemDaChave. The checks run in this order: schema 225, request limit 656, programmed 101 for
// a stored note, any other programmed code, unknown note 217, then the stored situation. cUF is
// the first two characters of the key.
std::string ServicosSimulados::ConsultaProtocolo(xmlNode* msg, const std::string& erroSchema,
                                                 const std::string& programado) {
  std::string tpAmb = TextoFilho(msg, "tpAmb"), chave = TextoFilho(msg, "chNFe");
  if (!chave.empty()) Contar(chave, "NfeConsultaProtocolo");
  std::string cUF = chave.size() >= 2 ? chave.substr(0, 2) : "35";
  std::string r = std::string("<retConsSitNFe versao=\"4.00\" xmlns=\"") + kNS + "\">" +
                  Tag("tpAmb", tpAmb.empty() ? "2" : tpAmb) + Tag("verAplic", kVerAplic);
  auto fim = [&](const std::string& cStat, const std::string& xMotivo, const std::string& extra) {
    return r + Tag("cStat", cStat) + Tag("xMotivo", xMotivo) + Tag("cUF", cUF) + Tag("dhRecbto", Agora()) +
           (chave.empty() ? "" : Tag("chNFe", chave)) + extra + "</retConsSitNFe>";
  };
  if (!erroSchema.empty()) return fim("225", "Rejeição: Falha no Schema XML", "");
  // Once a key has been queried limiteConsultasHora times within an hour, later queries get 656. A
  // limit of 0 disables the check.
  if (ConsumoIndevido(db_, chave, std::time(nullptr), o_.limiteConsultasHora))
    return fim("656", "Rejeição: Consumo Indevido", "");
  Sql s(db_, "SELECT situacao, xml FROM nfe WHERE chave = ?1");
  const bool existe = s(1, chave).Passo();
  // 101 programmed: cancelled, with the authorization and without any event.
  if (programado == "101" && existe) return fim("101", "Cancelamento de NF-e homologado", s.Texto(1));
  // A programmed code for a key that is not stored, 101 included, also ends up here.
  if (!programado.empty()) return fim(programado, MotivoDoStatus(programado), "");
  if (!existe) return fim("217", "Rejeição: NF-e não consta na base de dados da SEFAZ", "");
  long long situacao = s.Inteiro(0);
  std::string prot = s.Texto(1);
  std::string eventos;
  // Events follow the protocol in registration order, with nseq breaking ties within the same
  // second.
  Sql e(db_, "SELECT xml FROM evento WHERE chave = ?1 ORDER BY dhreg, nseq");
  e(1, chave);
  while (e.Passo()) eventos += e.Texto(0);
  // The stored situation is 100 for authorized, 110 for denied and 101 for cancelled. Any other
  // value is reported as 100.
  if (situacao == 101) return fim("101", "Cancelamento de NF-e homologado", prot + eventos);
  if (situacao == 110) return fim("110", "Uso Denegado", prot + eventos);
  return fim("100", "Autorizado o uso da NF-e", prot + eventos);
}

// Returns one protNFe, and stores the note only when it is authorized or denied; a rejected note
// leaves no row and may be sent again. It counts first, then checks in order: signature 297, same
// key already stored 204, same CNPJ/model/series/number under another key 539, and the EPEC match
// when tpEmis is 4.
std::string ServicosSimulados::ProcessarNFe(xmlDoc* doc, xmlNode* nfe, const std::string& tpAmbLote) {
  xmlNode* inf = FilhoLocal(nfe, "infNFe");
  std::string id = nfe::AtributoNo(inf, "Id");
  // The key is the infNFe Id minus its first three characters. The issuer's CPF is used when there
  // is no CNPJ.
  std::string chave = id.size() > 3 ? id.substr(3) : id;
  Contar(chave, "NfeAutorizacao");
  xmlNode* ide = FilhoLocal(inf, "ide");
  std::string cnpj = TextoFilho(FilhoLocal(inf, "emit"), "CNPJ");
  if (cnpj.empty()) cnpj = TextoFilho(FilhoLocal(inf, "emit"), "CPF");
  std::string modelo = TextoFilho(ide, "mod"), serie = TextoFilho(ide, "serie"), numero = TextoFilho(ide, "nNF");
  // The note's own tpAmb wins over the one taken from the lot.
  std::string tpAmb = TextoFilho(ide, "tpAmb").empty() ? tpAmbLote : TextoFilho(ide, "tpAmb");
  std::string dh = Agora();

  auto prot = [&](const std::string& cStat, const std::string& xMotivo, const std::string& nProt,
                  const std::string& digVal) {
    std::string p = "<protNFe versao=\"4.00\"><infProt" + (nProt.empty() ? std::string() : " Id=\"ID" + nProt + "\"") +
                    ">" + Tag("tpAmb", tpAmb) + Tag("verAplic", kVerAplic) + Tag("chNFe", chave) + Tag("dhRecbto", dh);
    if (!nProt.empty()) p += Tag("nProt", nProt);
    if (!digVal.empty()) p += Tag("digVal", digVal);
    return p + Tag("cStat", cStat) + Tag("xMotivo", xMotivo) + "</infProt></protNFe>";
  };

  if (!AssinaturaValida(doc, nfe)) return prot("297", "Rejeição: Assinatura difere do calculado", "", "");
  {
    Sql s(db_, "SELECT nprot, dhrecbto FROM nfe WHERE chave = ?1");
    if (s(1, chave).Passo())
      return prot("204", "Rejeição: Duplicidade de NF-e [nProt:" + s.Texto(0) + "][dhAut:" + s.Texto(1) + "]", "", "");
  }
  {
    Sql s(db_, "SELECT chave, nprot, dhrecbto FROM nfe WHERE cnpj = ?1 AND modelo = ?2 AND serie = ?3 AND numero = ?4");
    if (s(1, cnpj)(2, modelo)(3, serie)(4, numero).Passo())
      return prot("539",
                  "Rejeição: Duplicidade de NF-e com diferença na Chave de Acesso [chNFe:" + s.Texto(0) +
                      "][nProt:" + s.Texto(1) + "][dhAut:" + s.Texto(2) + "]",
                  "", "");
  }
  if (TextoFilho(ide, "tpEmis") == "4")
    if (auto r = ConferirNFeEpec(db_, inf, chave)) return prot(r->cStat, r->xMotivo, "", "");
  std::string cUF = chave.size() >= 2 ? chave.substr(0, 2) : "35";
  // "1", then cUF, then the two year digits from Agora, then a 10-digit sequence. With cUF "35"
  // and sequence 7 this is "135" + YY + "0000000007", 15 characters in all.
  std::string nProt = "1" + cUF + dh.substr(2, 2) + Sufixo(ProximoNumero("nProt"), 10);
  std::string digVal = DigestValue(nfe);
  // An issuer listed in cnpjsDenegados gets 301 and is stored with situacao 110, so a later
  // cancellation of that note gets 420.
  bool denegada = o_.cnpjsDenegados.count(cnpj) > 0;
  std::string p = denegada ? prot("301", "Uso Denegado: Irregularidade fiscal do emitente", nProt, digVal)
                           : prot("100", "Autorizado o uso da NF-e", nProt, digVal);
  // The xml column keeps the same protNFe string returned here, which ConsultaProtocolo hands back
  // later.
  Sql(db_,
      "INSERT INTO nfe(chave, cnpj, modelo, serie, numero, situacao, nprot, dhrecbto, digval, xml) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")(1, chave)(2, cnpj)(3, modelo)(4, serie)(5, numero)(
      6, denegada ? 110LL : 100LL)(7, nProt)(8, dh)(9, digVal)(10, p)
      .Passo();
  return p;
}

// tpAmb and cUF for the reply come from the first note of the lot, defaulting to 2 and 35.
std::string ServicosSimulados::Autorizacao(xmlDoc* doc, xmlNode* msg, const std::string& erroSchema) {
  std::string tpAmb = "2", cUF = "35";
  std::vector<xmlNode*> notas;
  for (xmlNode* n = msg->children; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST "NFe") == 0) notas.push_back(n);
  if (!notas.empty()) {
    xmlNode* ide = FilhoLocal(FilhoLocal(notas[0], "infNFe"), "ide");
    if (!TextoFilho(ide, "tpAmb").empty()) tpAmb = TextoFilho(ide, "tpAmb");
    if (!TextoFilho(ide, "cUF").empty()) cUF = TextoFilho(ide, "cUF");
  }
  std::string r = std::string("<retEnviNFe versao=\"4.00\" xmlns=\"") + kNS + "\">" + Tag("tpAmb", tpAmb) +
                  Tag("verAplic", kVerAplic);
  if (!erroSchema.empty()) {
    // On a schema error every note in the lot is still counted, but none is processed, and the lot
    // is refused with 225.
    for (xmlNode* n : notas) {
      std::string id = nfe::AtributoNo(FilhoLocal(n, "infNFe"), "Id");
      if (id.size() > 3) Contar(id.substr(3), "NfeAutorizacao");
    }
    return r + Tag("cStat", "225") + Tag("xMotivo", "Rejeição: Falha no Schema XML do lote de NFe") + Tag("cUF", cUF) +
           Tag("dhRecbto", Agora()) + "</retEnviNFe>";
  }
  std::string protocolos;
  // Notes are processed and stored on reception even in an asynchronous lot. The receipt only
  // delays when the client sees their protocols.
  for (xmlNode* n : notas) protocolos += ProcessarNFe(doc, n, tpAmb);
  // The lot is answered synchronously only when indSinc is 1 and it holds exactly one note;
  // otherwise a receipt is issued.
  bool sincrono = TextoFilho(msg, "indSinc") == "1" && notas.size() == 1;
  if (sincrono)
    return r + Tag("cStat", "104") + Tag("xMotivo", "Lote processado") + Tag("cUF", cUF) + Tag("dhRecbto", Agora()) +
           protocolos + "</retEnviNFe>";
  // With cUF "35" and the third receipt, nRec is "35" + "1" + "000000000003" = "351000000000003".
  // A cUF that std::stoll cannot read throws, and Tratar turns that into a rollback and a 500
  // fault.
  std::string nRec = cUF + "1" + Sufixo(ProximoNumero("nRec"), 12);
  Sql(db_, "INSERT INTO lote(nrec, consultas, cuf, tpamb, protocolos) VALUES(?1, 0, ?2, ?3, ?4)")(1, nRec)(
      2, std::stoll(cUF))(3, tpAmb)(4, protocolos)
      .Passo();
  return r + Tag("cStat", "103") + Tag("xMotivo", "Lote recebido com sucesso") + Tag("cUF", cUF) +
         Tag("dhRecbto", Agora()) + "<infRec>" + Tag("nRec", nRec) + Tag("tMed", "1") + "</infRec></retEnviNFe>";
}

std::string ServicosSimulados::RetAutorizacao(xmlNode* msg, const std::string& erroSchema) {
  std::string tpAmb = TextoFilho(msg, "tpAmb"), nRec = TextoFilho(msg, "nRec");
  std::string r = std::string("<retConsReciNFe versao=\"4.00\" xmlns=\"") + kNS + "\">" +
                  Tag("tpAmb", tpAmb.empty() ? "2" : tpAmb) + Tag("verAplic", kVerAplic) + Tag("nRec", nRec);
  // nRec begins with the cUF written by Autorizacao, so its first two characters give the reply's
  // cUF.
  std::string cUF = nRec.size() >= 2 ? nRec.substr(0, 2) : "35";
  auto fim = [&](const std::string& c, const std::string& x, const std::string& extra) {
    return r + Tag("cStat", c) + Tag("xMotivo", x) + Tag("cUF", cUF) + Tag("dhRecbto", Agora()) + extra +
           "</retConsReciNFe>";
  };
  if (!erroSchema.empty()) return fim("225", "Rejeição: Falha no Schema XML", "");
  // The "recibo " prefix keeps receipt queries and note queries in separate per-hour counts.
  if (ConsumoIndevido(db_, "recibo " + nRec, std::time(nullptr), o_.limiteConsultasHora))
    return fim("656", "Rejeição: Consumo Indevido", "");
  Sql s(db_, "SELECT consultas, protocolos FROM lote WHERE nrec = ?1");
  if (!s(1, nRec).Passo()) return fim("106", "Rejeição: Lote não localizado", "");
  // Each query of a known receipt raises consultas before answering. With consultasEmProcessamento
  // 1, the first query gets 105 and every later one gets 104 with the protocols; with 0, the first
  // query already gets 104.
  long long consultas = s.Inteiro(0) + 1;
  std::string protocolos = s.Texto(1);
  Sql(db_, "UPDATE lote SET consultas = ?1 WHERE nrec = ?2")(1, consultas)(2, nRec).Passo();
  if (consultas <= o_.consultasEmProcessamento) return fim("105", "Lote em processamento", "");
  return fim("104", "Lote processado", protocolos);
}

// Only the first evento of the lot is handled. A schema error refuses the whole lot, with no
// retEvento. Every other rejection is a retEvento inside a lot answered 128.
std::string ServicosSimulados::Evento(xmlDoc* doc, xmlNode* msg, const std::string& erroSchema,
                                      const std::string& programado) {
  std::string idLote = TextoFilho(msg, "idLote");
  xmlNode* evento = FilhoLocal(msg, "evento");
  xmlNode* inf = FilhoLocal(evento, "infEvento");
  std::string chave = TextoFilho(inf, "chNFe"), tpEvento = TextoFilho(inf, "tpEvento"),
              nSeq = TextoFilho(inf, "nSeqEvento"), tpAmb = TextoFilho(inf, "tpAmb"),
              cOrgao = TextoFilho(inf, "cOrgao");
  if (tpAmb.empty()) tpAmb = "2";
  if (!chave.empty()) Contar(chave, "RecepcaoEvento");
  std::string r = std::string("<retEnvEvento versao=\"1.00\" xmlns=\"") + kNS + "\">" + Tag("idLote", idLote) +
                  Tag("tpAmb", tpAmb) + Tag("verAplic", kVerAplic) + Tag("cOrgao", cOrgao);
  if (!erroSchema.empty())
    return r + Tag("cStat", "225") + Tag("xMotivo", "Rejeição: Falha no Schema XML") + "</retEnvEvento>";
  std::string dh = Agora();
  auto retEvento = [&](const std::string& c, const std::string& x, const std::string& nProt,
                       const std::vector<std::string>& pendentes = {}) {
    std::string e = "<retEvento versao=\"1.00\"><infEvento" +
                    (nProt.empty() ? std::string() : " Id=\"ID" + nProt + "\"") + ">" + Tag("tpAmb", tpAmb) +
                    Tag("verAplic", kVerAplic) + Tag("cOrgao", cOrgao) + Tag("cStat", c) + Tag("xMotivo", x) +
                    Tag("chNFe", chave) + Tag("tpEvento", tpEvento) + Tag("nSeqEvento", nSeq) + Tag("dhRegEvento", dh);
    if (!nProt.empty()) e += Tag("nProt", nProt);
    for (const auto& p : pendentes) e += Tag("chNFePend", p);
    return e + "</infEvento></retEvento>";
  };
  auto fim = [&](const std::string& ret) {
    return r + Tag("cStat", "128") + Tag("xMotivo", "Lote de Evento Processado") + ret + "</retEnvEvento>";
  };
  if (!AssinaturaValida(doc, evento)) return fim(retEvento("297", "Rejeição: Assinatura difere do calculado", ""));
  // EPEC registers a document SEFAZ does not know yet.
  const bool epec = tpEvento == "110140";
  if (epec) {
    DecisaoEpec d = AvaliarEpec(db_, inf, std::time(nullptr), o_.prazoEpecHoras);
    // loteRejeitado refuses the lot itself. A cStat without it rejects the event and lists the
    // pending keys as chNFePend. An empty cStat lets registration go on.
    if (d.loteRejeitado) return r + Tag("cStat", d.cStat) + Tag("xMotivo", d.xMotivo) + "</retEnvEvento>";
    if (!d.cStat.empty()) return fim(retEvento(d.cStat, d.xMotivo, "", d.pendentes));
  }
  Sql s(db_, "SELECT situacao, nprot FROM nfe WHERE chave = ?1");
  const bool conhecida = s(1, chave).Passo();
  // An EPEC may refer to a note that is not stored yet; its situacao is then 0.
  if (!conhecida && !epec) return fim(retEvento("217", "Rejeição: NF-e não consta na base de dados da SEFAZ", ""));
  long long situacao = conhecida ? s.Inteiro(0) : 0;
  // Programmed for a cancellation: 573 registers it and answers as if the answer to an
  // earlier attempt had been lost; 155 registers it out of time; any other code refuses it.
  const bool registraE573 = programado == "573", foraDePrazo = programado == "155";
  // Programmed 573 and 155 still register the event, and any other programmed code refuses it
  // without registering.
  if (!programado.empty() && !registraE573 && !foraDePrazo)
    return fim(retEvento(programado, MotivoDoStatus(programado), ""));
  {
    Sql d(db_, "SELECT 1 FROM evento WHERE chave = ?1 AND tpevento = ?2 AND nseq = ?3");
    // A missing nSeqEvento counts as 1. A repeated key, type and sequence gets 573 without
    // registering again, even when 573 is programmed.
    if (d(1, chave)(2, tpEvento)(3, std::stoll(nSeq.empty() ? "1" : nSeq)).Passo())
      return fim(retEvento("573", "Rejeição: Duplicidade de Evento", ""));
  }
  if (tpEvento == "110111") {
    if (situacao == 101) return fim(retEvento("218", "Rejeição: NF-e já está cancelada na base de dados da SEFAZ", ""));
    // Any situation other than 100, such as 110 for a denied note, refuses the cancellation.
    if (situacao != 100) return fim(retEvento("420", "Rejeição: Cancelamento para NF-e já denegada", ""));
    std::string nProtNFe = TextoFilho(FilhoLocal(inf, "detEvento"), "nProt");
    // The nProt in detEvento must equal the authorization protocol stored for the key.
    if (nProtNFe != s.Texto(1))
      return fim(retEvento("222", "Rejeição: Protocolo de Autorização de Uso difere do cadastrado", ""));
  }
  std::string nProt = "1" + (chave.size() >= 2 ? chave.substr(0, 2) : "35") + dh.substr(2, 2) +
                      Sufixo(ProximoNumero("nProt"), 10);
  std::string ret = foraDePrazo ? retEvento("155", MotivoDoStatus("155"), nProt)
                                : retEvento("135", "Evento registrado e vinculado a NF-e", nProt);
  // The stored procEventoNFe pairs the client's signed evento with this answer, and
  // ConsultaProtocolo appends it to later queries.
  std::string proc = std::string("<procEventoNFe versao=\"1.00\" xmlns=\"") + kNS + "\">" +
                     nfe::XmlDoNo(doc, evento) + ret + "</procEventoNFe>";
  Sql(db_, "INSERT INTO evento(chave, tpevento, nseq, nprot, dhreg, xml) VALUES(?1, ?2, ?3, ?4, ?5, ?6)")(1, chave)(
      2, tpEvento)(3, std::stoll(nSeq.empty() ? "1" : nSeq))(4, nProt)(5, dh)(6, proc)
      .Passo();
  // Both event types 110111 and 110112 mark the note cancelled (situacao 101), which later
  // consultations report.
  if (tpEvento == "110111" || tpEvento == "110112")
    Sql(db_, "UPDATE nfe SET situacao = 101 WHERE chave = ?1")(1, chave).Passo();
  if (epec) RegistrarEpec(db_, inf, std::time(nullptr));
  // The event is already registered, yet the answer is the duplicate rejection, so a retry then
  // gets the same 573 from the duplicate check.
  if (registraE573) return fim(retEvento("573", MotivoDoStatus("573"), ""));
  return fim(ret);
}

// The checks run in this order: schema 225, signature 297, programmed code, same Id 563, numbers
// already used 241, and finally 102 with a protocol. Only the protocol reply repeats the range
// fields.
std::string ServicosSimulados::Inutilizacao(xmlDoc* doc, xmlNode* msg, const std::string& erroSchema,
                                            const std::string& programado) {
  xmlNode* inf = FilhoLocal(msg, "infInut");
  std::string id = nfe::AtributoNo(inf, "Id");
  std::string tpAmb = TextoFilho(inf, "tpAmb"), cUF = TextoFilho(inf, "cUF"), ano = TextoFilho(inf, "ano"),
              cnpj = TextoFilho(inf, "CNPJ"), mod = TextoFilho(inf, "mod"), serie = TextoFilho(inf, "serie"),
              ini = TextoFilho(inf, "nNFIni"), fim = TextoFilho(inf, "nNFFin");
  std::string dh = Agora();
  auto ret = [&](const std::string& c, const std::string& x, const std::string& nProt) {
    std::string r = std::string("<retInutNFe versao=\"4.00\" xmlns=\"") + kNS + "\"><infInut" +
                    (nProt.empty() ? std::string() : " Id=\"ID" + nProt + "\"") + ">" +
                    Tag("tpAmb", tpAmb.empty() ? "2" : tpAmb) + Tag("verAplic", kVerAplic) + Tag("cStat", c) +
                    Tag("xMotivo", x) + Tag("cUF", cUF);
    if (!nProt.empty())
      r += Tag("ano", ano) + Tag("CNPJ", cnpj) + Tag("mod", mod) + Tag("serie", serie) + Tag("nNFIni", ini) +
           Tag("nNFFin", fim);
    r += Tag("dhRecbto", dh);
    if (!nProt.empty()) r += Tag("nProt", nProt);
    return r + "</infInut></retInutNFe>";
  };
  if (!erroSchema.empty()) return ret("225", "Rejeição: Falha no Schema XML", "");
  if (!AssinaturaValida(doc, msg)) return ret("297", "Rejeição: Assinatura difere do calculado", "");
  if (!programado.empty()) return ret(programado, MotivoDoStatus(programado), "");
  {
    // The protocol of the earlier request goes in the reason, as some authorizers write it.
    Sql s(db_, "SELECT nprot FROM inutilizacao WHERE id = ?1");
    if (s(1, id).Passo())
      return ret("563",
                 "Rejeição: Já existe pedido de Inutilização com a mesma faixa de inutilização [nProt:" + s.Texto(0) +
                     "]",
                 "");
  }
  {
    // Any stored note with the same CNPJ, model and series whose number, compared as an integer,
    // falls within nNFIni..nNFFin gives 241. A missing bound counts as 0. A non-numeric bound
    // makes std::stoll throw, and Tratar answers that with a 500 fault.
    Sql s(db_,
          "SELECT 1 FROM nfe WHERE cnpj = ?1 AND modelo = ?2 AND serie = ?3 AND CAST(numero AS INTEGER) BETWEEN ?4 "
          "AND ?5");
    if (s(1, cnpj)(2, mod)(3, serie)(4, std::stoll(ini.empty() ? "0" : ini))(5, std::stoll(fim.empty() ? "0" : fim))
            .Passo())
      return ret("241", MotivoDoStatus("241"), "");
  }
  // The protocol takes its cUF from the request's cUF, whereas events take it from their key.
  std::string nProt = "1" + cUF + dh.substr(2, 2) + Sufixo(ProximoNumero("nProt"), 10);
  Sql(db_, "INSERT INTO inutilizacao(id, nprot, dhrecbto) VALUES(?1, ?2, ?3)")(1, id)(2, nProt)(3, dh).Passo();
  return ret("102", "Inutilização de número homologado", nProt);
}

// The service and the answer are checked before the database is opened; a code must be exactly
// three digits. It uses its own connection and creates the table if missing, so it works whether
// or not the simulator has run in the folder. A running simulator sees the row at its next
// request. The connection is closed both on success and before an exception is rethrown.
void Programar(const std::string& pasta, const std::string& chave, const std::string& servico,
               const std::string& resposta) {
  bool conhecido = false;
  for (const char* s : kServicosProgramaveis) conhecido = conhecido || servico == s;
  if (!conhecido) throw std::runtime_error("serviço desconhecido: " + servico + " (consulta, cancelamento, inutilizacao)");
  const bool codigo = resposta.size() == 3 && resposta.find_first_not_of("0123456789") == std::string::npos;
  if (!codigo && !EhFalha(resposta) && resposta != "normal")
    throw std::runtime_error("resposta desconhecida: " + resposta +
                             " (um código de 3 dígitos, http500, queda, timeout, malformada ou normal)");
  sqlite3* db = nullptr;
  AbrirBanco(pasta, &db);
  try {
    Exec(db,
         "CREATE TABLE IF NOT EXISTS programacao(chave TEXT, servico TEXT, resposta TEXT, PRIMARY KEY(chave, "
         "servico));");
    // "normal" deletes the row for the pair, and any other answer replaces the earlier one.
    if (resposta == "normal")
      Sql(db, "DELETE FROM programacao WHERE chave = ?1 AND servico = ?2")(1, chave)(2, servico).Passo();
    else
      Sql(db,
          "INSERT INTO programacao(chave, servico, resposta) VALUES(?1, ?2, ?3) "
          "ON CONFLICT(chave, servico) DO UPDATE SET resposta = excluded.resposta")(1, chave)(2, servico)(3, resposta)
          .Passo();
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
  sqlite3_close(db);
}

// Sums quantidade for the key across all services when servico is empty, or for the named service
// only, and gives 0 when nothing was counted. It creates the table itself, so it can be called
// before the simulator has written anything.
long ContagemDaChave(const std::string& pasta, const std::string& chave, const std::string& servico) {
  sqlite3* db = nullptr;
  AbrirBanco(pasta, &db);
  long n = 0;
  try {
    Exec(db,
         "CREATE TABLE IF NOT EXISTS requisicoes_por_chave(chave TEXT, servico TEXT, quantidade INTEGER,"
         " PRIMARY KEY(chave, servico));");
    Sql s(db,
          "SELECT COALESCE(SUM(quantidade), 0) FROM requisicoes_por_chave WHERE chave = ?1 AND (?2 = '' OR servico = ?2)");
    if (s(1, chave)(2, servico).Passo()) n = static_cast<long>(s.Inteiro(0));
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
  sqlite3_close(db);
  return n;
}

}  // namespace zeb::sim
