/*
 * Tests certificate handling in zeb::nfe. It covers the CNPJ comparison rules and reading A1
 * PKCS#12 files generated at run time: subject data, serial, DER, expiry, and the messages for a
 * wrong password, a missing MAC, missing or foreign files and old ciphers. It also covers choosing
 * a certificate by serial number from a folder, and how TDFeSSL reacts to its crypt, signature and
 * HTTP provider settings. Errors are compared through Mensagem, which turns a thrown exception
 * into its text. The last test replaces the process-wide HTTP factory and resets it at the end.
 */
#include <gtest/gtest.h>

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "base/texto.hpp"
#include "nfe/assinatura/certificado.hpp"
#include "tests/nfe/test_assinatura_apoio.hpp"

using namespace zeb::nfe;

namespace {

// Returns the what() text of a std::exception thrown by f, or the fixed text "(sem erro)" when f
// returns normally; other exception types are not caught.
std::string Mensagem(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(sem erro)";
}

TEST(CNPJCertificado, RegrasDeComparacao) {
  struct Caso {
    const char* documento;
    const char* certificado;
    const char* erro;  // nullptr: accepted
  };
  // The cases show that a branch sharing the first eight digits passes, as in 12345678000276
  // against 12345678000195. Punctuation in the document is accepted, while a wrong check digit
  // fails with its own message. An 11-digit document, or a certificate with an empty or 11-digit
  // number, is not compared.
  const Caso casos[] = {
      {"12345678000195", "12345678000195", nullptr},
      {"12345678000276", "12345678000195", nullptr},  // another branch, same root
      {"12.345.678/0002-76", "12345678000195", nullptr},
      {"98765432000198", "12345678000195", "O CNPJ do Documento é diferente do CNPJ do Certificado Digital"},
      {"12345678000199", "12345678000195", "Erro CNPJ Documento: Dígito verificador do CNPJ inválido: 12345678000199"},
      {"12345678909", "12345678000195", nullptr},      // CPF emitter: never compared
      {"98765432000198", "", nullptr},                 // certificate without CNPJ
      {"98765432000198", "12345678909", nullptr},      // certificate of a person
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.documento) + " x " + c.certificado);
    std::string m = Mensagem([&] { ValidarCNPJCertificado(c.documento, c.certificado); });
    EXPECT_EQ(m, c.erro ? c.erro : "(sem erro)");
  }
}

TEST(Certificado, DadosDoPkcs12ComESemExtensaoIcpBrasil) {
  teste::PastaTemp dir;
  struct Caso {
    const char* nome;
    std::string cnpjExtensao, nomeComum, cnpj, razao;
  };
  const Caso casos[] = {
      // The extension wins over the common name.
      {"com_extensao", "11222333000181", "EMPRESA A LTDA:12345678000195", "11222333000181", "EMPRESA A LTDA"},
      {"so_nome", "", "EMPRESA B LTDA:12345678000195", "12345678000195", "EMPRESA B LTDA"},
      {"sem_cnpj", "", "FULANO DE TAL", "", "FULANO DE TAL"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // Each case writes its own files under the case name, all issued by the one shared CA, hence
    // the same Certificadora.
    auto e = teste::NovaEmpresa(dir, c.nome, c.cnpjExtensao, c.nomeComum);
    auto cert = CertificadoA1::DeArquivo(e.pfx, e.senha);
    const TDadosCertificado& d = cert->Dados();
    EXPECT_EQ(d.CNPJ, c.cnpj);
    EXPECT_EQ(d.RazaoSocial, c.razao);
    EXPECT_EQ(d.Certificadora, "AC ZebNFe Testes");
    EXPECT_NE(d.SubjectName.find("CN=" + c.nomeComum), std::string::npos) << d.SubjectName;
    EXPECT_NE(d.IssuerName.find("CN=AC ZebNFe Testes"), std::string::npos) << d.IssuerName;
    EXPECT_EQ(d.Tipo, TSSLTipoCertificado::tpcA1);
    // The expiry of a 365-day certificate must fall between 364 and 366 days from now, leaving
    // room for clock drift and rounding.
    auto falta = d.DataVenc - std::chrono::system_clock::now();
    EXPECT_GT(falta, std::chrono::hours(24 * 364));
    EXPECT_LT(falta, std::chrono::hours(24 * 366));
    // Serial and DER are those of the certificate itself.
    BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(e.cert.cert.get()), nullptr);
    char* hex = BN_bn2hex(bn);
    EXPECT_EQ(d.NumeroSerie, hex);
    OPENSSL_free(hex);
    BN_free(bn);
    std::string der = zeb::Base64Decodificar(d.DER64base);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    // d2i_X509 advances p, hence the separate pointer; X509_cmp returning 0 means the DER decodes
    // to the very same certificate.
    X509* lido = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(lido, nullptr);
    EXPECT_EQ(X509_cmp(lido, e.cert.cert.get()), 0);
    X509_free(lido);
  }
}

TEST(Certificado, SenhaErradaNaoApareceNaMensagem) {
  teste::PastaTemp dir;
  auto e = teste::EmpresaPadrao(dir);
  // Appending one character gives a wrong password that still contains the right one, so the
  // message check below also covers the right password.
  std::string errada = e.senha + "x";
  std::string m = Mensagem([&] { CertificadoA1::DeArquivo(e.pfx, errada); });
  EXPECT_NE(m.find("Senha do certificado inválida"), std::string::npos) << m;
  EXPECT_EQ(m.find(errada), std::string::npos);
  // A file without a MAC, which OpenSSL cannot read with a password: said so, not as a
  // wrong password nor in OpenSSL's words.
  const std::string semMac = dir.Caminho("semmac.pfx");
  {
    // The file is built directly with OpenSSL, so it holds the real key and certificate under the
    // right password, only without the MAC.
    PKCS12* p12 = PKCS12_create(e.senha.c_str(), "teste", e.cert.chave.get(), e.cert.cert.get(), nullptr, 0, 0, 0,
                                -1, 0);  // mac_iter -1: no MAC
    ASSERT_NE(p12, nullptr);
    ASSERT_FALSE(PKCS12_mac_present(p12));
    unsigned char* der = nullptr;
    const int n = i2d_PKCS12(p12, &der);
    PKCS12_free(p12);
    ASSERT_GT(n, 0);
    teste::Gravar(semMac, std::string(reinterpret_cast<char*>(der), static_cast<size_t>(n)));
    OPENSSL_free(der);
  }
  // Both a wrong and the right password get the same MAC message, and neither password is echoed
  // in it.
  for (const std::string& s : {errada, e.senha}) {
    m = Mensagem([&] { CertificadoA1::DeArquivo(semMac, s); });
    EXPECT_NE(m.find("Arquivo PKCS#12 sem código de integridade (MAC)"), std::string::npos) << m;
    EXPECT_EQ(m.find(s), std::string::npos);
  }
  EXPECT_NE(Mensagem([&] { CertificadoA1::DeArquivo(dir.Caminho("nada.pfx"), ""); }).find("não encontrado"),
            std::string::npos);
  teste::Gravar(dir.Caminho("lixo.pfx"), "isto não é PKCS#12");
  EXPECT_NE(Mensagem([&] { CertificadoA1::DeArquivo(dir.Caminho("lixo.pfx"), ""); }).find("não é PKCS#12"),
            std::string::npos);
}

// Files exported by older tools use RC2-40 and 3DES, which OpenSSL 3 only reads with its
// legacy provider.
TEST(Certificado, Pkcs12ComAlgoritmosAntigos) {
  teste::PastaTemp dir;
  auto e = teste::EmpresaPadrao(dir);
  // Library initialisation runs before PKCS12_create uses the 3DES and RC2-40 ciphers; the key
  // iteration count is 2048 and the MAC iteration count 1.
  InicializarOpenSSL();
  PKCS12* p12 = PKCS12_create(e.senha.c_str(), "legado", e.cert.chave.get(), e.cert.cert.get(), nullptr,
                              NID_pbe_WithSHA1And3_Key_TripleDES_CBC, NID_pbe_WithSHA1And40BitRC2_CBC, 2048, 1, 0);
  ASSERT_NE(p12, nullptr);
  unsigned char* der = nullptr;
  int n = i2d_PKCS12(p12, &der);
  PKCS12_free(p12);
  ASSERT_GT(n, 0);
  std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  // DePkcs12 reads the file's bytes from memory instead of a path.
  auto c = CertificadoA1::DePkcs12(bytes, e.senha);
  EXPECT_EQ(c->Dados().CNPJ, teste::kCnpjEmpresa);
}

TEST(Certificado, VencidoCarregaSalvoComVerificarValidade) {
  teste::PastaTemp dir;
  auto e = teste::NovaEmpresa(dir, "vencido", teste::kCnpjEmpresa, "EMPRESA:" + teste::kCnpjEmpresa, -30);
  TDFeSSL ssl;
  teste::ConfigurarA1(ssl, e);
  // With VerificarValidade at its default, the expired certificate still loads, and its expiry
  // lies before now.
  EXPECT_LT(ssl.GetCertDataVenc(), std::chrono::system_clock::now());
  // Unloading first makes the next CarregarCertificado load again under the new flag.
  ssl.DescarregarCertificado();
  ssl.VerificarValidade = true;
  EXPECT_NE(Mensagem([&] { ssl.CarregarCertificado(); }).find("Data de Validade do Certificado já expirou"),
            std::string::npos);
}

// A folder of PKCS#12 files stands for the store when the certificate is chosen by serial
// number; files under another password are simply not part of it.
TEST(Certificado, PastaPorNumeroSerie) {
  teste::PastaTemp dir;
  teste::PastaTemp pasta;
  auto a = teste::NovaEmpresa(dir, "a", "11222333000181", "EMPRESA A:11222333000181");
  auto b = teste::NovaEmpresa(dir, "b", teste::kCnpjEmpresa, "EMPRESA B:" + teste::kCnpjEmpresa);
  // The folder copies use an empty password, the same one the listing below passes.
  zeb::certgen::SalvarPkcs12(pasta.Caminho("a.pfx"), a.cert, "");
  zeb::certgen::SalvarPkcs12(pasta.Caminho("b.P12"), b.cert, "");
  // This is the same certificate as b.P12 but under a random password, so it must not count. With
  // leiame.txt also skipped, the folder lists two entries, and b.P12 shows that an upper-case
  // extension is accepted.
  zeb::certgen::SalvarPkcs12(pasta.Caminho("outra.pfx"), b.cert, zeb::certgen::SenhaAleatoria());
  teste::Gravar(pasta.Caminho("leiame.txt"), "não é certificado");

  auto lista = ListarCertificadosDaPasta(pasta.Caminho(), "");
  ASSERT_EQ(lista.size(), 2u);

  TDFeSSL ssl;
  ssl.SetPastaCertificados(pasta.Caminho());
  std::string serieB = CertificadoA1::DeArquivo(b.pfx, b.senha)->Dados().NumeroSerie;
  // Written the way Windows shows it: lower case with blanks.
  std::string digitada;
  // Lower-cases each hex digit and puts a blank before every pair after the first, so "0A1B2C"
  // becomes "0a 1b 2c".
  for (size_t i = 0; i < serieB.size(); ++i) digitada += std::string(i && i % 2 == 0 ? " " : "") + char(std::tolower(serieB[i]));
  ssl.SetNumeroSerie(digitada);
  EXPECT_EQ(ssl.GetCertCNPJ(), teste::kCnpjEmpresa);
  EXPECT_EQ(ssl.LerCertificadosStore().size(), 2u);

  ssl.SetNumeroSerie("ABCDEF0123");
  EXPECT_NE(Mensagem([&] { ssl.CarregarCertificado(); }).find("número de série ABCDEF0123 não encontrado"),
            std::string::npos);
  // With no folder set, the lookup by serial number goes to the PKCS#11 tokens and reports that it
  // was not found there.
  ssl.SetPastaCertificados("");
  EXPECT_NE(Mensagem([&] { ssl.CarregarCertificado(); }).find("não encontrado nos tokens PKCS#11 presentes"),
            std::string::npos);
}

TEST(TDFeSSLProvedores, NenhumProvedorEErrosDeConfiguracao) {
  teste::PastaTemp dir;
  auto e = teste::EmpresaPadrao(dir);
  std::string nfe = teste::Dados("nfe_assinar.xml");
  {
    TDFeSSL ssl;
    // No source of certificate is set at all.
    EXPECT_EQ(Mensagem([&] { ssl.CarregarCertificado(); }),
              "DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !");
  }
  {
    TDFeSSL ssl;
    teste::ConfigurarA1(ssl, e);
    // cryNone leaves a crypt class that cannot load; GetCertCNPJ goes through the same load and
    // fails with the same message.
    ssl.SetSSLCryptLib(TSSLCryptLib::cryNone);
    EXPECT_EQ(Mensagem([&] { ssl.CarregarCertificado(); }), "CarregarCertificado não suportado em: TDFeSSLCryptClass");
    EXPECT_EQ(Mensagem([&] { ssl.GetCertCNPJ(); }), "CarregarCertificado não suportado em: TDFeSSLCryptClass");
  }
  {
    TDFeSSL ssl;
    teste::ConfigurarA1(ssl, e);
    ssl.SetSSLXmlSignLib(TSSLXmlSignLib::xsNone);
    EXPECT_EQ(Mensagem([&] { ssl.Assinar(nfe, "NFe", "infNFe"); }), "TDFeSSLXmlSignClass.Assinar, não implementado");
    // The CAPICOM signature setting still needs the CAPICOM crypt setting.
    ssl.SetSSLXmlSignLib(TSSLXmlSignLib::xsMsXmlCapicom);
    EXPECT_EQ(Mensagem([&] { ssl.Assinar(nfe, "NFe", "infNFe"); }),
              "Erro de configuração. SSLCryptClass não é TDFeCapicom");
  }
}

// The stored Windows settings (the window's defaults are CAPICOM) keep working here; a
// provider change starts without a loaded certificate.
TEST(TDFeSSLProvedores, ConfiguracoesDoWindowsUsamOsProvedoresDaPlataforma) {
  // Four libraries, each tried with its own default signature library and with xmlsec, make eight
  // sign-and-verify runs from the same PKCS#12 settings.
  teste::PastaTemp dir;
  auto e = teste::EmpresaPadrao(dir);
  Configuracoes cfg;
  cfg.Certificados.ArquivoPFX = e.pfx;
  cfg.Certificados.Senha = e.senha;
  for (TSSLLib lib : {TSSLLib::libCapicom, TSSLLib::libCapicomSoap, TSSLLib::libWinCrypt, TSSLLib::libOpenSSL}) {
    cfg.Geral.DefinirSSLLib(lib);
    for (TSSLXmlSignLib xs : {cfg.Geral.SSLXmlSignLib, TSSLXmlSignLib::xsXmlSec}) {
      SCOPED_TRACE(std::string(NomesSSLLib[static_cast<int>(lib)]) + " " + NomesXmlSignLib[static_cast<int>(xs)]);
      TDFeSSL ssl;
      cfg.Geral.SSLXmlSignLib = xs;
      ssl.AplicarConfiguracoes(cfg);
      std::string msg;
      EXPECT_TRUE(ssl.VerificarAssinatura(ssl.Assinar(teste::Dados("nfe_assinar.xml"), "NFe", "infNFe"), msg)) << msg;
      // Switching the crypt provider away and back must drop the loaded certificate.
      ssl.SetSSLCryptLib(TSSLCryptLib::cryNone);
      ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
      EXPECT_FALSE(ssl.CertificadoCarregado());
    }
  }
}

TEST(TDFeSSLProvedores, CertificadoDeOutraEmpresa) {
  teste::PastaTemp dir;
  auto outra = teste::NovaEmpresa(dir, "outra", "98765432000198", "OUTRA EMPRESA SA:98765432000198");
  TDFeSSL ssl;
  teste::ConfigurarA1(ssl, outra);
  EXPECT_EQ(Mensagem([&] { ssl.ValidarCNPJCertificado(teste::kCnpjEmpresa); }),
            "O CNPJ do Documento é diferente do CNPJ do Certificado Digital");
  // This CNPJ has the same root as the certificate's but a different branch, so it is accepted.
  EXPECT_EQ(Mensagem([&] { ssl.ValidarCNPJCertificado("98765432000279"); }), "(sem erro)");
}

// The transport is plugged in by the web-service layer; every exchange of one engine runs
// under its send lock, and httpNone sends nothing.
std::atomic<int> dentro{0}, maximo{0};

TEST(TDFeSSLProvedores, EnvioPeloProvedorRegistradoSobOLock) {
  // The test transport counts how many Enviar calls overlap. The 5 ms sleep widens the window in
  // which two threads could be inside at once, and the reply echoes the MIME type and body.
  struct Contador : TDFeSSLHttpClass {
    using TDFeSSLHttpClass::TDFeSSLHttpClass;
    std::string Enviar(const std::string& corpo, const std::string&, const std::string&, const std::string& mime,
                       const std::string&) override {
      int agora = ++dentro;
      maximo = std::max(maximo.load(), agora);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      --dentro;
      HTTPResultCode = 200;
      return mime + "|" + corpo;
    }
  };
  // The factory is process-wide, so it is reset to nullptr at the end to keep later tests from
  // getting this class.
  TDFeSSL::RegistrarFabricaHttp([](TSSLHttpLib, TDFeSSL& s) { return std::make_unique<Contador>(s); });
  TDFeSSL ssl;
  // No certificate is used for the HTTP exchange, so none needs to be configured.
  ssl.UseCertificateHTTP = false;
  ssl.SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&] {
      // Four threads with five sends each make 20 calls, and each reply shows the MIME type
      // TDFeSSL passes by default.
      for (int k = 0; k < 5; ++k) EXPECT_EQ(ssl.Enviar("<a/>", "https://x"), "application/soap+xml; charset=utf-8|<a/>");
    });
  for (auto& t : ts) t.join();
  // A maximum of 1 means no two Enviar calls ever overlapped.
  EXPECT_EQ(maximo.load(), 1);
  EXPECT_EQ(ssl.HTTPResultCode(), 200);

  ssl.SetSSLHttpLib(TSSLHttpLib::httpNone);
  // httpNone sends nothing: the reply is empty and the result code is 0.
  EXPECT_EQ(ssl.Enviar("<a/>", "https://x"), "");
  EXPECT_EQ(ssl.HTTPResultCode(), 0);
  TDFeSSL::RegistrarFabricaHttp(nullptr);
}

}  // namespace
