#include <gtest/gtest.h>

#include "nfe/sefaz/http.hpp"
#include "tests/nfe/test_assinatura_apoio.hpp"
#include "tests/support/simulador.hpp"

// TDFeSSL's exchange through the platform's HTTPS client against the SEFAZ simulator,
// which requires the client certificate: chosen by file, and by serial number in the
// certificate folder.
using namespace zeb::nfe;

namespace {

TEST(TDFeSSLHttps, ArquivoENumeroSerieApresentamOCertificadoCliente) {
  RegistrarTransporteHttp();
  teste::Simulador sim;
  const std::string url = sim.UrlStatus();

  TDFeSSL ssl;
  ssl.SetSSLHttpLib(TSSLHttpLib::httpWinINet);  // a Windows setting: served here by the same client
  ssl.ArquivoCA = sim.CA();
  ssl.SetArquivoPFX(sim.PFX());
  ssl.SetSenha(sim.Senha());
  std::string r = ssl.Enviar(teste::kEnvelopeStatus, url);
  EXPECT_EQ(ssl.HTTPResultCode(), 200);
  EXPECT_NE(r.find("retConsStatServ"), std::string::npos) << r;

  // The same certificate, chosen by serial number from the folder (no password there).
  teste::PastaTemp pasta;
  auto lido = CertificadoA1::DeArquivo(sim.PFX(), sim.Senha());
  EVP_PKEY_up_ref(lido->Chave());
  X509_up_ref(lido->Cert());
  zeb::certgen::Certificado copia{{lido->Chave(), zeb::certgen::LiberaChave{}}, {lido->Cert(), zeb::certgen::LiberaX509{}}};
  zeb::certgen::SalvarPkcs12(pasta.Caminho("empresa.pfx"), copia, "");
  TDFeSSL porSerie;
  porSerie.ArquivoCA = sim.CA();
  porSerie.SetPastaCertificados(pasta.Caminho());
  porSerie.SetNumeroSerie(ssl.GetCertNumeroSerie());
  r = porSerie.Enviar(teste::kEnvelopeStatus, url);
  EXPECT_EQ(porSerie.HTTPResultCode(), 200);
  EXPECT_NE(r.find("retConsStatServ"), std::string::npos) << r;

  // Without a client certificate the server refuses the connection.
  TDFeSSL sem;
  sem.ArquivoCA = sim.CA();
  sem.UseCertificateHTTP = false;
  EXPECT_THROW(sem.Enviar(teste::kEnvelopeStatus, url), EDFeException);
  EXPECT_EQ(sem.HTTPResultCode(), 0);
}

}  // namespace
