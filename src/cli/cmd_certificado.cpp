// zebnfe-cli certificado: shows the data of a certificate (a PKCS#12 file, or one chosen
// by serial number or pkcs11: URI from the folder that stands for the certificate store
// and from the PKCS#11 tokens present), or lists what the folder and the tokens hold.
#include <cstdlib>
#include <iostream>

#include "cli/comandos.hpp"
#include "nfe/assinatura/ssl.hpp"

namespace zeb::cli {

// Certificate options shared by the commands that sign: --pfx ARQ, or --serie N (a
// serial number or a pkcs11: URI) searched in the --pasta DIR and on the tokens of
// --modulo ARQ.so (every module p11-kit knows by default). The password and the token's
// PIN only come from ZEBNFE_SENHA_CERT and ZEBNFE_PIN_TOKEN, never from the command line
// (it would show in the process list and the shell history).
void ConfigurarCertificadoDaLinha(nfe::TDFeSSL& ssl, const Args& args) {
  const char* senha = std::getenv("ZEBNFE_SENHA_CERT");
  const char* pin = std::getenv("ZEBNFE_PIN_TOKEN");
  ssl.SetSSLCryptLib(nfe::TSSLCryptLib::cryOpenSSL);
  ssl.SetSSLXmlSignLib(nfe::TSSLXmlSignLib::xsLibXml2);
  ssl.SetSenha(senha ? senha : "");
  ssl.SetPinToken(pin ? pin : "");
  ssl.SetModuloPKCS11(Opcao(args, "--modulo"));
  ssl.SetArquivoPFX(Opcao(args, "--pfx"));
  ssl.SetPastaCertificados(Opcao(args, "--pasta"));
  ssl.SetNumeroSerie(Opcao(args, "--serie"));
}

namespace {

const char* NomeTipo(nfe::TSSLTipoCertificado t) {
  switch (t) {
    case nfe::TSSLTipoCertificado::tpcA1: return "A1";
    case nfe::TSSLTipoCertificado::tpcA3: return "A3";
    default: return "Desconhecido";
  }
}

void Mostrar(const nfe::TDadosCertificado& d, bool der) {
  bool vencido = d.DataVenc < std::chrono::system_clock::now();
  std::cout << "NumeroSerie=" << d.NumeroSerie << "\n"
            << "RazaoSocial=" << d.RazaoSocial << "\n"
            << "CNPJ=" << d.CNPJ << "\n"
            << "SubjectName=" << d.SubjectName << "\n"
            << "IssuerName=" << d.IssuerName << "\n"
            << "Certificadora=" << d.Certificadora << "\n"
            << "DataInicio=" << nfe::FormatarDataHora(d.DataInicio) << "\n"
            << "DataVenc=" << nfe::FormatarDataHora(d.DataVenc) << (vencido ? " (VENCIDO)" : "") << "\n"
            << "Tipo=" << NomeTipo(d.Tipo) << "\n";
  if (der) std::cout << "DER64base=" << d.DER64base << "\n";
}

int Certificado(const Args& args) {
  nfe::TDFeSSL ssl;
  ConfigurarCertificadoDaLinha(ssl, args);
  bool der = TemOpcao(args, "--der");
  if (ssl.ArquivoPFX().empty() && ssl.NumeroSerie().empty()) {
    auto lista = ssl.LerCertificadosStore();
    if (lista.empty()) {
      std::cerr << "Nenhum certificado legível" << (ssl.PastaCertificados().empty() ? "" : " em " + ssl.PastaCertificados())
                << " nem nos tokens PKCS#11 presentes\n";
      return 1;
    }
    for (size_t i = 0; i < lista.size(); ++i) {
      std::cout << (i ? "\n" : "") << "[" << lista[i].origem << "]\n";
      Mostrar(lista[i].dados, der);
    }
    return 0;
  }
  Mostrar(ssl.DadosCertificado(), der);
  return 0;
}

Registro r{{"certificado", &Certificado,
           "dados do certificado (senha em ZEBNFE_SENHA_CERT, PIN do token em ZEBNFE_PIN_TOKEN); sem --pfx nem "
           "--serie lista a pasta e os tokens",
           "", 0, 0,
           [] {
             auto o = OpcoesCertificado();
             o.push_back({"--der", "mostra também o certificado em Base64 (DER)", OpcaoCli::Marca});
             return o;
           }()}};

}  // namespace
}  // namespace zeb::cli
