// Signing and schema validation of a typical 10-item NF-e, beside one raw RSA-2048
// signature (the floor of any signing). Goal: sign + validate at no less than half the
// raw RSA rate. Compare also with `openssl speed -seconds 2 rsa2048` on the same machine.
// "Sign + validate" is what the dispatcher does per document after serializing it:
// AssinarNFe (emitter against the certificate, UTF-8 declaration, signature, values read
// back) and ValidarNFe (NFe element, schema check), through the engine's facade with the
// key of a PKCS#12 file.
// BM_AssinarA1/BM_AssinarA3 sign through the engine's facade with the key in a PKCS#12
// file and on a PKCS#11 token (SoftHSM2, made at run time), for planning A3 instances.
//   ZEBNFE_SHARED_DIR=/path/to/shared build/bench_assinatura
#include <benchmark/benchmark.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <openssl/rand.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "nfe/assinatura/assinatura.hpp"
#include "nfe/assinatura/certificado.hpp"
#include "nfe/assinatura/ssl.hpp"
#include "nfe/xml/validacao.hpp"
#include "tests/nfe/test_assinatura_apoio.hpp"
#include "tests/support/token.hpp"

namespace {

using namespace zeb::nfe;

std::string Ler(const std::string& caminho) {
  std::ifstream in(caminho, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string ArquivoSchema() {
  const char* env = std::getenv("ZEBNFE_SHARED_DIR");
  return std::string(env && *env ? env : ZEBNFE_SHARED_DIR) + "/nfe-schemas/PL_010b_V1.30/nfe_v4.00.xsd";
}

// The test fixture with its item repeated to `n` items (10: about 9 KB; 40: about 30 KB),
// on one line as the serializer writes it.
std::string NFeComItens(int n) {
  std::string xml = Ler(std::string(ZEBNFE_SOURCE_DIR) + "/tests/nfe/dados/nfe_assinar.xml");
  size_t ini = xml.find("<det nItem=\"1\">");
  size_t fim = xml.find("</det>") + 6;
  std::string det = xml.substr(ini, fim - ini);
  std::string itens;
  for (int i = 1; i <= n; ++i) {
    std::string d = det;
    d.replace(d.find("nItem=\"1\""), 9, "nItem=\"" + std::to_string(i) + "\"");
    itens += d;
  }
  std::string r = xml.substr(0, ini) + itens + xml.substr(fim);
  r.erase(std::remove(r.begin(), r.end(), '\n'), r.end());
  return r;
}
std::string NFe10Itens() { return NFeComItens(10); }

// The tests' company certificate, made at run time, behind the engine's facade as an A1.
struct A1 {
  teste::PastaTemp dir;
  teste::Empresa empresa = teste::EmpresaPadrao(dir);
  TDFeSSL ssl;
  A1() {
    teste::ConfigurarA1(ssl, empresa);
    ssl.CarregarCertificado();
  }
  EVP_PKEY* Chave() { return ssl.SSLCryptClass().Certificado()->Chave(); }
};
A1& Empresa() {
  static A1 a;
  return a;
}
std::shared_ptr<const CertificadoA1> Certificado() {
  static std::shared_ptr<const CertificadoA1> c = CertificadoA1::DeArquivo(Empresa().empresa.pfx, Empresa().empresa.senha);
  return c;
}

// One signature and one schema check of `xml`, as the dispatcher does them.
void AssinarEValidar(benchmark::State& st, TDFeSSL& ssl, const std::string& xml, const std::string& schema) {
  TDadosAssinatura dados;
  std::string assinado = AssinarNFe(ssl, xml, teste::kCnpjEmpresa, &dados);
  try {
    ValidarNFe(ssl, assinado, xml, "123", "", schema, false);
  } catch (const EValidacaoNFe& e) {
    st.SkipWithError(e.ErroValidacaoCompleto.c_str());
  }
  benchmark::DoNotOptimize(assinado);
}

void BM_AssinarEValidar(benchmark::State& st) {
  // One facade per thread, as each sending worker has its own engine.
  TDFeSSL proprio;
  if (st.thread_index() != 0) {
    teste::ConfigurarA1(proprio, Empresa().empresa);
    proprio.CarregarCertificado();
  }
  TDFeSSL& ssl = st.thread_index() == 0 ? Empresa().ssl : proprio;
  std::string xml = NFe10Itens();
  std::string schema = ArquivoSchema();
  if (st.thread_index() == 0) PrepararSchema(schema);
  for (auto _ : st) AssinarEValidar(st, ssl, xml, schema);
  st.SetItemsProcessed(st.iterations());
  st.counters["bytes_xml"] = benchmark::Counter(static_cast<double>(xml.size()), benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_AssinarEValidar)->Unit(benchmark::kMicrosecond);
// The same with two threads, each with its facade on the same PKCS#12 file, and one
// compiled schema (throughput over wall time; compare with `openssl speed -multi 2 rsa2048`).
BENCHMARK(BM_AssinarEValidar)->Unit(benchmark::kMicrosecond)->Threads(2)->UseRealTime();

void BM_Assinar(benchmark::State& st) {
  auto cert = Certificado();
  std::string xml = NFe10Itens();
  for (auto _ : st) benchmark::DoNotOptimize(AssinarXml(xml, "NFe", "infNFe", cert->Chave(), cert->Dados().DER64base));
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_Assinar)->Unit(benchmark::kMicrosecond);

void BM_Validar(benchmark::State& st) {
  auto cert = Certificado();
  std::string assinado = AssinarXml(NFe10Itens(), "NFe", "infNFe", cert->Chave(), cert->Dados().DER64base);
  std::string schema = ArquivoSchema();
  PrepararSchema(schema);
  for (auto _ : st) {
    std::string msg;
    benchmark::DoNotOptimize(ValidarSchema(assinado, schema, msg));
  }
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_Validar)->Unit(benchmark::kMicrosecond);

// One RSA-2048 PKCS#1 v1.5 signature of a SHA-1 digest: the cost no signer avoids.
void AssinaturaRsaBruta(EVP_PKEY* chave) {
  unsigned char dado[20];
  RAND_bytes(dado, sizeof dado);
  unsigned char sig[512];
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  size_t n = sizeof sig;
  EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, chave);
  EVP_DigestSign(ctx, sig, &n, dado, sizeof dado);
  EVP_MD_CTX_free(ctx);
  benchmark::DoNotOptimize(sig);
}

void BM_RsaSha1Bruto(benchmark::State& st) {
  auto cert = Certificado();
  for (auto _ : st) AssinaturaRsaBruta(cert->Chave());
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_RsaSha1Bruto)->Unit(benchmark::kMicrosecond);

// The same company certificate in a PKCS#12 file and on a SoftHSM2 token, each behind
// the engine's facade: what a document's signing costs with an A1 and with an A3 key
// (the token's reservation, its PKCS#11 round trip and the check of its answer included).
// A USB token or smart card is much slower than SoftHSM2: tens to hundreds of ms each.
struct FachadasA1A3 {
  teste::PastaTemp dir;
  teste::Empresa empresa = teste::EmpresaPadrao(dir);
  zeb::certgen::TokenTeste token = teste::NovoToken("BENCH A3", empresa.cert);
  TDFeSSL a1, a3;
  FachadasA1A3() {
    teste::ConfigurarA1(a1, empresa);
    a3.SetNumeroSerie(teste::Serie(empresa.cert));
    a3.SetPinToken(token.pin);
  }
};

void AssinarPelaFachada(benchmark::State& st, bool token) {
  static FachadasA1A3 f;
  TDFeSSL& ssl = token ? f.a3 : f.a1;
  std::string xml = NFe10Itens();
  for (auto _ : st) benchmark::DoNotOptimize(ssl.Assinar(xml, "NFe", "infNFe"));
  st.SetItemsProcessed(st.iterations());
}
void BM_AssinarA1(benchmark::State& st) { AssinarPelaFachada(st, false); }
void BM_AssinarA3(benchmark::State& st) { AssinarPelaFachada(st, true); }
BENCHMARK(BM_AssinarA1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AssinarA3)->Unit(benchmark::kMicrosecond);

// The goal's ratio, robust to a shared machine whose speed drifts: each iteration does
// one raw RSA signature and one sign + validate, timed apart, so both see the same load.
// razao = (sign + validate rate) / (raw RSA rate); the goal is 0.5 or more, on the
// 10-item document and on one of about 30 KB (the argument is the number of items).
// razao_cpu is the same over this thread's CPU time, which other processes' load moves
// less than wall time (they still share caches and cores).
double CpuDaThread() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_RazaoSobreRsa(benchmark::State& st) {
  using Relogio = std::chrono::steady_clock;
  A1& a1 = Empresa();
  std::string xml = NFeComItens(static_cast<int>(st.range(0)));
  std::string schema = ArquivoSchema();
  PrepararSchema(schema);
  Relogio::duration rsa{}, av{};
  double cpuRsa = 0, cpuAv = 0;
  for (auto _ : st) {
    const double c0 = CpuDaThread();
    auto t0 = Relogio::now();
    AssinaturaRsaBruta(a1.Chave());
    auto t1 = Relogio::now();
    const double c1 = CpuDaThread();
    AssinarEValidar(st, a1.ssl, xml, schema);
    auto t2 = Relogio::now();
    const double c2 = CpuDaThread();
    rsa += t1 - t0;
    av += t2 - t1;
    cpuRsa += c1 - c0;
    cpuAv += c2 - c1;
  }
  const double n = static_cast<double>(st.iterations());
  st.counters["us_rsa"] = std::chrono::duration<double, std::micro>(rsa).count() / n;
  st.counters["us_assinar_validar"] = std::chrono::duration<double, std::micro>(av).count() / n;
  st.counters["razao"] = std::chrono::duration<double>(rsa).count() / std::chrono::duration<double>(av).count();
  st.counters["us_cpu_rsa"] = cpuRsa * 1e6 / n;
  st.counters["us_cpu_assinar_validar"] = cpuAv * 1e6 / n;
  st.counters["razao_cpu"] = cpuRsa / cpuAv;
  st.counters["bytes_xml"] = static_cast<double>(xml.size());
}
BENCHMARK(BM_RazaoSobreRsa)->Unit(benchmark::kMicrosecond)->MinTime(3)->Arg(10)->Arg(40);

// About the floor of the same ratio on this stack, with none of the engine's code:
// libxml2 parses the signed text once, canonicalizes the whole document into a SHA-1
// (no node-set to test; the Signature, about 2 KB, is written too), validates the tree
// against the compiled schema, and OpenSSL makes one RSA signature. A signer on these
// libraries can hardly do less per document, so razao_cpu here is about the most that
// BM_RazaoSobreRsa can reach.
int AlimentarSha1(void* ctx, const char* dados, int n) {
  return EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx), dados, static_cast<size_t>(n)) == 1 ? n : -1;
}

void BM_PisoDasBibliotecas(benchmark::State& st) {
  A1& a1 = Empresa();
  auto cert = Certificado();
  const std::string assinado =
      AssinarXml(NFeComItens(static_cast<int>(st.range(0))), "NFe", "infNFe", cert->Chave(), cert->Dados().DER64base);
  // The engine's loader refuses files outside its own schema compilation.
  xmlExternalEntityLoader doMotor = xmlGetExternalEntityLoader();
  xmlSetExternalEntityLoader(xmlNoNetExternalEntityLoader);
  xmlSchemaParserCtxtPtr pctxt = xmlSchemaNewParserCtxt(ArquivoSchema().c_str());
  xmlSchemaPtr schema = xmlSchemaParse(pctxt);
  xmlSchemaFreeParserCtxt(pctxt);
  xmlSetExternalEntityLoader(doMotor);
  if (!schema) {
    st.SkipWithError("schema");
    return;
  }
  double cpuRsa = 0, cpuPiso = 0, cpuLeitura = 0, cpuC14n = 0, cpuValidacao = 0;
  for (auto _ : st) {
    const double c0 = CpuDaThread();
    AssinaturaRsaBruta(a1.Chave());
    const double c1 = CpuDaThread();
    xmlDocPtr doc = xmlReadMemory(assinado.data(), static_cast<int>(assinado.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_COMPACT);
    const double c2 = CpuDaThread();
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md, EVP_sha1(), nullptr);
    xmlOutputBufferPtr saida = xmlOutputBufferCreateIO(AlimentarSha1, nullptr, md, nullptr);
    xmlC14NExecute(doc, nullptr, nullptr, XML_C14N_1_0, nullptr, 0, saida);
    xmlOutputBufferClose(saida);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(md, digest, &n);
    EVP_MD_CTX_free(md);
    const double c3 = CpuDaThread();
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema);
    if (xmlSchemaValidateDoc(v, doc) != 0) st.SkipWithError("invalid");
    xmlSchemaFreeValidCtxt(v);
    const double c4 = CpuDaThread();
    AssinaturaRsaBruta(a1.Chave());
    xmlFreeDoc(doc);
    const double c5 = CpuDaThread();
    cpuRsa += c1 - c0;
    cpuPiso += c5 - c1;
    cpuLeitura += c2 - c1;
    cpuC14n += c3 - c2;
    cpuValidacao += c4 - c3;
  }
  xmlSchemaFree(schema);
  const double n = static_cast<double>(st.iterations());
  st.counters["us_cpu_rsa"] = cpuRsa * 1e6 / n;
  st.counters["us_cpu_piso"] = cpuPiso * 1e6 / n;
  st.counters["us_cpu_leitura"] = cpuLeitura * 1e6 / n;
  st.counters["us_cpu_c14n"] = cpuC14n * 1e6 / n;
  st.counters["us_cpu_validacao"] = cpuValidacao * 1e6 / n;
  st.counters["razao_cpu"] = cpuRsa / cpuPiso;
  st.counters["bytes_xml"] = static_cast<double>(assinado.size());
}
BENCHMARK(BM_PisoDasBibliotecas)->Unit(benchmark::kMicrosecond)->MinTime(3)->Arg(10)->Arg(40);

}  // namespace

BENCHMARK_MAIN();
