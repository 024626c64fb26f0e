// A3 certificates on SoftHSM2 tokens made at run time: listed beside the folder's,
// chosen by serial number or pkcs11: URI, signing documents and events (checked by
// xmlsec1) and the client side of TLS with the simulator; a wrong PIN, a missing module
// and a token pulled out each end in one clear ECertificadoIndisponivel.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "nfe/assinatura/token.hpp"
#include "nfe/sefaz/http.hpp"
#include "tests/nfe/test_assinatura_apoio.hpp"
#include "tests/support/simulador.hpp"
#include "tests/support/token.hpp"

using namespace zeb::nfe;

namespace {

void ConfigurarA3(TDFeSSL& ssl, const std::string& selecao, const std::string& pin, const std::string& modulo = "") {
  ssl.SetNumeroSerie(selecao);
  ssl.SetPinToken(pin);
  ssl.SetModuloPKCS11(modulo);
}

// The message of the ECertificadoIndisponivel `f` throws (empty when it throws none).
template <typename F>
std::string Indisponivel(F f) {
  try {
    f();
  } catch (const ECertificadoIndisponivel& e) {
    return e.what();
  }
  return {};
}

// The tokens are all made before any key is loaded: the key loader lists the slots
// once per process, as it does for a token plugged in after the program started.
class TokenA3 : public ::testing::Test {
 protected:
  struct Suite {
    teste::PastaTemp dir;
    teste::Simulador sim;
    teste::Empresa empresa = teste::EmpresaPadrao(dir);
    zeb::certgen::Certificado tlsPss = teste::ClienteDoSimulador(sim.Pasta(), "11222333000181");
    zeb::certgen::Certificado tlsPkcs1 = teste::ClienteDoSimulador(sim.Pasta(), "11222333000181");
    zeb::certgen::Certificado retiravel = teste::ClienteDoSimulador(sim.Pasta(), teste::kCnpjEmpresa);
    teste::Empresa outra = teste::NovaEmpresa(dir, "pin", teste::kCnpjEmpresa, "EMPRESA PIN:" + teste::kCnpjEmpresa);
    zeb::certgen::TokenTeste tokenEmpresa = teste::NovoToken("EMPRESA A3", empresa.cert);
    zeb::certgen::TokenTeste tokenPss = teste::NovoToken("TLS PSS", tlsPss);
    zeb::certgen::TokenTeste tokenPkcs1 = teste::NovoToken("TLS PKCS1", tlsPkcs1, false);
    zeb::certgen::TokenTeste tokenRetiravel = teste::NovoToken("RETIRAVEL", retiravel);
    // Never opened with its right PIN before the PIN test (a login holds for the whole process).
    zeb::certgen::TokenTeste tokenPin = teste::NovoToken("PIN TESTE", outra.cert);
  };
  static void SetUpTestSuite() {
    RegistrarTransporteHttp();
    s = new Suite;
  }
  static void TearDownTestSuite() {
    delete s;
    s = nullptr;
  }
  static Suite* s;
};
TokenA3::Suite* TokenA3::s = nullptr;

TEST_F(TokenA3, ListadoAoLadoDaPastaEAssinaDocumentosEEventos) {
  teste::PastaTemp dir;
  const auto& empresa = s->empresa;
  const auto& token = s->tokenEmpresa;
  auto a1 = teste::NovaEmpresa(dir, "a1", "11222333000181", "LOJA A1:11222333000181");
  std::filesystem::create_directories(dir.Caminho("pasta"));
  zeb::certgen::SalvarPkcs12(dir.Caminho("pasta/a1.pfx"), a1.cert, "");

  // What the window's picker and zebnfe-cli certificado show.
  std::string uri;
  bool viuA1 = false;
  for (const auto& c : ListarCertificados(dir.Caminho("pasta"), "", "")) {
    if (c.dados.NumeroSerie == teste::Serie(a1.cert)) viuA1 = c.dados.Tipo == TSSLTipoCertificado::tpcA1;
    if (c.dados.NumeroSerie != teste::Serie(empresa.cert)) continue;
    uri = c.origem;
    EXPECT_EQ(c.dados.RazaoSocial, "EMPRESA TESTE LTDA");
    EXPECT_EQ(c.dados.CNPJ, teste::kCnpjEmpresa);
    EXPECT_EQ(c.dados.Tipo, TSSLTipoCertificado::tpcA3);
    EXPECT_GT(c.dados.DataVenc, std::chrono::system_clock::now());
  }
  EXPECT_TRUE(viuA1);
  ASSERT_EQ(uri.rfind("pkcs11:", 0), 0u) << uri;
  EXPECT_NE(uri.find("token=EMPRESA%20A3"), std::string::npos) << uri;

  // Chosen by serial number (typed as Windows shows it) and by URI, the folder set or not.
  std::string serieDigitada;
  for (size_t i = 0; i < teste::Serie(empresa.cert).size(); ++i)
    serieDigitada += std::string(i && i % 2 == 0 ? ":" : "") + char(std::tolower(teste::Serie(empresa.cert)[i]));
  for (const std::string& selecao : {serieDigitada, uri}) {
    SCOPED_TRACE(selecao);
    TDFeSSL ssl;
    ssl.SetPastaCertificados(dir.Caminho("pasta"));
    ConfigurarA3(ssl, selecao, token.pin);
    EXPECT_EQ(ssl.GetCertTipo(), TSSLTipoCertificado::tpcA3);
    struct Caso {
      const char* arquivo;
      const char* doc;
      const char* inf;
    };
    for (const Caso& c : {Caso{"nfe_assinar.xml", "NFe", "infNFe"}, Caso{"evento_cancelamento.xml", "evento", "infEvento"}}) {
      std::string assinado = ssl.Assinar(teste::Dados(c.arquivo), c.doc, c.inf);
      std::string arq = dir.Caminho("assinado.xml"), saida;
      teste::Gravar(arq, assinado);
      EXPECT_EQ(teste::Executar(std::string("xmlsec1 --verify --id-attr:Id ") + c.inf + " --trusted-pem " +
                                    empresa.caPem + " " + arq,
                                &saida),
                0)
          << saida;
    }
    // The emitter's CNPJ is checked against the token's certificate as against a file's.
    EXPECT_NO_THROW(AssinarNFe(ssl, teste::Dados("nfe_assinar.xml"), teste::kCnpjEmpresa));
    EXPECT_THROW(AssinarNFe(ssl, teste::Dados("nfe_assinar.xml"), "11222333000181"), ECertificado);
  }
}

// The simulator asks for a client certificate signed by its CA: the token's is presented,
// signed by the token's key, also by a token that cannot sign RSA-PSS (TLS 1.3 needs it).
TEST_F(TokenA3, ClienteTlsDoSimuladorUsaAChaveDoToken) {
  const auto& sim = s->sim;
  for (bool pss : {true, false}) {
    SCOPED_TRACE(pss ? "RSA-PSS" : "só PKCS#1 v1.5");
    const auto& cert = pss ? s->tlsPss : s->tlsPkcs1;
    const auto& token = pss ? s->tokenPss : s->tokenPkcs1;
    TDFeSSL ssl;
    ssl.ArquivoCA = sim.CA();
    ConfigurarA3(ssl, teste::Serie(cert), token.pin);
    std::string r = ssl.Enviar(teste::kEnvelopeStatus, sim.UrlStatus());
    EXPECT_EQ(ssl.HTTPResultCode(), 200);
    EXPECT_NE(r.find("<cStat>107</cStat>"), std::string::npos) << r;
    EXPECT_NE(teste::Ler(sim.Pasta() + "/clientes.txt").find(teste::Serie(cert) + "\t"), std::string::npos);
  }
}

TEST_F(TokenA3, PinModuloOuTokenAusenteParamSemTentarDeNovo) {
  const auto& dir = s->dir;
  const auto& token = s->tokenPin;
  const std::string serie = teste::Serie(s->outra.cert);
  struct Caso {
    std::string selecao, pin, modulo, esperado;
  } casos[] = {
      {serie, "00000000", "", "PIN do token PKCS#11 PIN TESTE (série " + token.serie + ") incorreto"},
      {serie, "", "", "PIN do token PKCS#11 PIN TESTE (série " + token.serie + ") não configurado"},
      {serie, token.pin, dir.Caminho("nao-existe.so"), "Módulo PKCS#11 não encontrado: " + dir.Caminho("nao-existe.so")},
      {"0ABCDEF1", token.pin, "", "Certificado com número de série 0ABCDEF1 não encontrado nos tokens PKCS#11 presentes"},
      {"pkcs11:token=OUTRO", token.pin, "", "Nenhum certificado dos tokens PKCS#11 presentes corresponde a pkcs11:token=OUTRO"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.esperado);
    TDFeSSL ssl;
    ConfigurarA3(ssl, c.selecao, c.pin, c.modulo);
    std::string msg = Indisponivel([&] { ssl.CarregarCertificado(); });
    EXPECT_EQ(msg.rfind(c.esperado, 0), 0u) << msg;
    EXPECT_EQ(msg.find(token.pin), std::string::npos);
    // Before a document is taken, the same stop.
    EXPECT_EQ(Indisponivel([&] { ssl.ConferirCertificado(); }), msg);
  }
  // The refused PIN is not offered to the token again; the right one still opens it.
  auto antes = std::filesystem::last_write_time(token.pasta + "/token.object");
  TDFeSSL ssl;
  ConfigurarA3(ssl, serie, "00000000");
  EXPECT_NE(Indisponivel([&] { ssl.CarregarCertificado(); }).find("incorreto"), std::string::npos);
  EXPECT_EQ(std::filesystem::last_write_time(token.pasta + "/token.object"), antes);
  ssl.SetPinToken(token.pin);
  EXPECT_EQ(ssl.GetCertCNPJ(), teste::kCnpjEmpresa);

  // A PIN inside the URI would stand in the clear in the INI and in messages: refused,
  // without repeating it, also when the URI does not parse.
  for (const std::string uri : {"pkcs11:token=PIN%20TESTE;pin-value=" + token.pin,
                                "pkcs11:token=PIN%20TESTE;pin-value=" + token.pin + ";id=%Z1",
                                "pkcs11:token=PIN%20TESTE;PIN-SOURCE=file:" + token.pin}) {
    ssl.SetNumeroSerie(uri);
    try {
      ssl.CarregarCertificado();
      ADD_FAILURE() << "aceito";
    } catch (const ECertificado& e) {
      EXPECT_EQ(std::string(e.what()).find(token.pin), std::string::npos);
    }
  }
  // An A1 user without a token still sees the document error of before.
  ssl.SetPinToken("");
  ssl.SetNumeroSerie("0ABCDEF1");
  EXPECT_EQ(Indisponivel([&] { ssl.ConferirCertificado(); }), "");
}

TEST_F(TokenA3, TokenRetiradoNaoAssinaNemEnvia) {
  const auto& sim = s->sim;
  const auto& cert = s->retiravel;
  const auto& token = s->tokenRetiravel;
  TDFeSSL ssl;
  ssl.ArquivoCA = sim.CA();
  ConfigurarA3(ssl, teste::Serie(cert), token.pin);
  const std::string xml = teste::Dados("nfe_assinar.xml");
  ASSERT_NO_THROW(ssl.Assinar(xml, "NFe", "infNFe"));
  ASSERT_NO_THROW(ssl.ConferirCertificado());

  zeb::certgen::RemoverToken(token);
  const std::string ausente = "Token PKCS#11 RETIRAVEL (série " + token.serie + ") não está presente";
  for (auto [nome, f] : {std::pair<const char*, std::function<void()>>{"conferir", [&] { ssl.ConferirCertificado(); }},
                         {"assinar", [&] { ssl.Assinar(xml, "NFe", "infNFe"); }},
                         {"enviar", [&] { ssl.Enviar(teste::kEnvelopeStatus, sim.UrlStatus()); }}}) {
    SCOPED_TRACE(nome);
    std::string msg = Indisponivel(f);
    EXPECT_EQ(msg.rfind(ausente, 0), 0u) << msg;
  }
  EXPECT_EQ(teste::Ler(sim.Pasta() + "/clientes.txt").find(teste::Serie(cert)), std::string::npos);
}

// What support staff run: the list with the tokens' certificates, and a signature made
// with the token's key (its PIN only through the environment).
TEST_F(TokenA3, ZebnfeCliListaEAssinaComOToken) {
  const std::string cli = std::string(ZEBNFE_BINARY_DIR) + "/zebnfe-cli";
  std::string saida;
  ASSERT_EQ(teste::Executar(cli + " certificado", &saida), 0) << saida;
  EXPECT_NE(saida.find("token=EMPRESA%20A3"), std::string::npos) << saida;
  EXPECT_NE(saida.find("NumeroSerie=" + teste::Serie(s->empresa.cert) + "\nRazaoSocial=EMPRESA TESTE LTDA\nCNPJ=" +
                       teste::kCnpjEmpresa + "\n"),
            std::string::npos)
      << saida;
  EXPECT_NE(saida.find("Tipo=A3"), std::string::npos) << saida;

  const std::string assinado = s->dir.Caminho("cli-assinado.xml");
  setenv("ZEBNFE_PIN_TOKEN", s->tokenEmpresa.pin.c_str(), 1);
  int rc = teste::Executar(cli + " assinar " + ZEBNFE_SOURCE_DIR + "/tests/nfe/dados/nfe_assinar.xml --serie " +
                               teste::Serie(s->empresa.cert) + " > " + assinado,
                           &saida);
  unsetenv("ZEBNFE_PIN_TOKEN");
  ASSERT_EQ(rc, 0) << saida;
  EXPECT_EQ(teste::Executar("xmlsec1 --verify --id-attr:Id infNFe --trusted-pem " + s->empresa.caPem + " " + assinado,
                            &saida),
            0)
      << saida;
}

}  // namespace
