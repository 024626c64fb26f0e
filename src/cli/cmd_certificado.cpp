// zebnfe-cli certificado: shows the data of an A1 certificate (a PKCS#12 file, or the
// folder that stands for the certificate store when it is chosen by serial number).
#include <cstdlib>
#include <iostream>

#include "cli/comandos.hpp"
#include "nfe/assinatura/ssl.hpp"

namespace zeb::cli {

// Certificate options shared by the commands that sign: --pfx ARQ, or --pasta DIR with
// --serie N. The password only comes from ZEBNFE_SENHA_CERT, never from the command line
// (it would show in the process list and the shell history).
void ConfigurarCertificadoDaLinha(nfe::TDFeSSL& ssl, const Args& args) {
  const char* senha = std::getenv("ZEBNFE_SENHA_CERT");
  ssl.SetSSLCryptLib(nfe::TSSLCryptLib::cryOpenSSL);
  ssl.SetSSLXmlSignLib(nfe::TSSLXmlSignLib::xsLibXml2);
  ssl.SetSenha(senha ? senha : "");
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
  if (ssl.ArquivoPFX().empty() && !ssl.PastaCertificados().empty() && ssl.NumeroSerie().empty()) {
    auto lista = ssl.LerCertificadosStore();
    if (lista.empty()) {
      std::cerr << "Nenhum certificado legível em " << ssl.PastaCertificados() << "\n";
      return 1;
    }
    for (size_t i = 0; i < lista.size(); ++i) {
      std::cout << (i ? "\n" : "") << "[" << lista[i].arquivo << "]\n";
      Mostrar(lista[i].dados, der);
    }
    return 0;
  }
  if (ssl.ArquivoPFX().empty() && ssl.NumeroSerie().empty()) {
    std::cerr << "Uso: zebnfe-cli certificado --pfx ARQ | --pasta DIR [--serie N] [--der]\n";
    return 2;
  }
  Mostrar(ssl.DadosCertificado(), der);
  return 0;
}

Registro r{"certificado", &Certificado,
           "--pfx ARQ | --pasta DIR [--serie N] [--der]  dados do certificado A1 (senha em ZEBNFE_SENHA_CERT); "
           "--pasta sem --serie lista a pasta"};

}  // namespace
}  // namespace zeb::cli
