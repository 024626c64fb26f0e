/*
 * Tests how the INI file is read into Configuracao, which gaps are fatal and written to the
 * general log, and how ValidarConfiguracao warns and trims. It also covers how AplicarConfiguracao
 * fills the engine and DANFE settings and how GravarConfiguracao writes the file back. Instancia
 * writes the INI into a temporary folder and points arqIni at it, with the log beside it. Every
 * test calls LerConfiguracao before it applies or writes.
 */
#include <gtest/gtest.h>

#include "configuracao/configuracao.hpp"
#include "base/ini.hpp"
#include "base/texto.hpp"
#include "tests/support/arquivos.hpp"

using namespace zeb;

namespace {

// This is the smallest INI that passes both the database and certificate checks. Tests append
// their own sections to it.
const char* kMinimo =
    "[Banco de Dados]\r\nTipo=0\r\nServidor=srv\r\nDataBase=erp\r\nUsuario=sa\r\nSenha=Y2Jh\r\n"
    "[Certificado]\r\nSenha=Y2Jh\r\nCaminho=/c.pfx\r\n";

struct Instancia {
  teste::PastaTemp dir;
  Configuracao cfg;
  Instancia(const std::string& ini) {
    teste::Gravar(dir.Caminho("z.ini"), ini);
    cfg.arqIni = dir.Caminho("z.ini");
  }
  std::string Log() const { return dir.Caminho("zGeral.txt"); }
};

}  // namespace

TEST(Configuracao, SenhasEMensagensCodificadas) {
  EXPECT_EQ(CodificarSenha("abc"), "Y2Jh");
  EXPECT_EQ(DecodificarSenha("Y2Jh"), "abc");
  EXPECT_EQ(CodificarSenha(""), "");
  std::string longa(80, 'x');
  longa += "ção";
  // A coded password longer than 80 characters must still fit on one INI line and round-trip its
  // non-ASCII text.
  EXPECT_EQ(CodificarSenha(longa).find('\n'), std::string::npos);
  EXPECT_EQ(DecodificarSenha(CodificarSenha(longa)), longa);
  // Each line becomes hex bytes, with CRLF after each line, so a trailing empty line survives the
  // round trip.
  EXPECT_EQ(CodificarMensagem({"Olá", ""}), "4F6CE10D0A0D0A");
  EXPECT_EQ(DecodificarMensagem("4F6CE10D0A0D0A"), (std::vector<std::string>{"Olá", ""}));
}

// Each case: INI text, the fatal line expected in the general log (empty: none).
TEST(Configuracao, FalhasFatais) {
  // A case with an empty linha must load without throwing. Any other case must throw
  // ConfiguracaoFatal.
  struct Caso {
    std::string ini;
    const char* linha;
  } casos[] = {
      {"", kMsgFatalBanco},
      {"[Banco de Dados]\r\nTipo=4\r\n", kMsgFatalBanco},
      {"[Banco de Dados]\r\nTipo=0\r\nServidor=s\r\nDataBase=d\r\nUsuario=u\r\n", kMsgFatalBanco},
      {"[Banco de Dados]\r\nTipo=1\r\nDataBase=d\r\nUsuario=u\r\nSenha=Y2Jh\r\n", kMsgFatalCertificado},
      {"[Banco de Dados]\r\nTipo=2\r\nDataBase=/x.db\r\n[Certificado]\r\nSenha=Y2Jh\r\nNumSerie=12\r\n",
       kMsgFatalCertificado},
      {"[Banco de Dados]\r\nTipo=2\r\nDataBase=/x.db\r\n[Certificado]\r\nNumSerie=12\r\n", ""},
      {"[Banco de Dados]\r\nTipo=3\r\nServidor=h:5432\r\nDataBase=d\r\nUsuario=u\r\n[Certificado]\r\nNumSerie=1\r\n",
       ""},
  };
  for (const auto& c : casos) {
    Instancia in(c.ini);
    if (*c.linha) {
      EXPECT_THROW(LerConfiguracao(in.cfg, in.Log()), ConfiguracaoFatal) << c.ini;
      // The log gets exactly the fatal line, converted to ANSI with CRLF, and nothing else.
      EXPECT_EQ(teste::Ler(in.Log()), zeb::Utf8ParaAnsi(c.linha) + "\r\n") << c.ini;
    } else {
      EXPECT_NO_THROW(LerConfiguracao(in.cfg, in.Log())) << c.ini;
    }
  }
}

TEST(Configuracao, FaixaSoComDigitos) {
  // Empty text or comma-separated digits, with spaces around items, pass. Empty items, edge
  // commas, letters and other signs fail.
  for (const char* ok : {"", "1,3,5", " 0 , 2,4", "10"}) EXPECT_TRUE(FaixaValida(ok)) << ok;
  for (const char* ruim : {"1;drop table filanfe", "1,", ",1", "1,,2", "a", "1)"}) EXPECT_FALSE(FaixaValida(ruim)) << ruim;
  // Read from the file, an invalid faixa is fatal with its own log line.
  Instancia in(std::string(kMinimo) + "[Geral]\r\nFaixa=1) or (1=1\r\n");
  EXPECT_THROW(LerConfiguracao(in.cfg, in.Log()), ConfiguracaoFatal);
  EXPECT_EQ(teste::Ler(in.Log()), zeb::Utf8ParaAnsi(kMsgFatalFaixa) + "\r\n");
  // Typed in the window, an invalid faixa never reaches the file.
  Configuracao c;
  c.faixa = "1; drop";
  // The second argument is restored into faixa, and the warning points at the edtFaixa control.
  auto avisos = ValidarConfiguracao(c, "2,4");
  ASSERT_FALSE(avisos.empty());
  EXPECT_EQ(avisos.back().controle, "edtFaixa");
  EXPECT_EQ(c.faixa, "2,4");
}

TEST(Configuracao, OracleSemServidorEUser2) {
  Instancia in(
      "[Banco de Dados]\r\nTipo=1\r\nServidor=ignorado\r\nDataBase=ORCL\r\nUsuario=u\r\nSenha=Y2Jh\r\n"
      "[Certificado]\r\nNumSerie=12\r\n[Email]\r\nUser2=outro\r\n");
  LerConfiguracao(in.cfg, in.Log());
  // With Tipo=1, Servidor is dropped, and the coded password is decoded to "abc".
  EXPECT_EQ(in.cfg.hostBd, "");
  EXPECT_EQ(in.cfg.senhaBd, "abc");
  EXPECT_EQ(in.cfg.usuario2Smtp, "");  // no User: no second user either
}

// The receipt-polling values the engine gets from each combination.
TEST(Configuracao, ValoresDeConsultaDoRecibo) {
  // For example, Timeout=5 and Intervalo=7 are taken as seconds and become 5000 and 7000 ms.
  // ConexaoLenta=1 with Timeout=5 gives 10000 ms to wait, 2000 ms between tries, 15 tries and a
  // 20000 ms timeout.
  struct Caso {
    std::string ws;
    bool ajusta;
    int aguardar, intervalo, tentativas, timeout;
  } casos[] = {
      {"", false, 1000, 1000, 1, 5000},  // no Sincrono key: synchronous, all three read as 1
      {"Sincrono=0\r\nTimeout=5\r\nIntervalo=7\r\nTentativa=3\r\n", true, 5000, 7000, 3, 5000},
      {"Sincrono=0\r\nTimeout=1500\r\nIntervalo=2000\r\n", false, 1500, 2000, 5, 5000},
      {"Sincrono=0\r\nTimeout=1000\r\nIntervalo=1000\r\n", false, 1000000, 1000000, 5, 5000},
      // asynchronous without the keys: a few seconds, not 1000 read as seconds
      {"Sincrono=0\r\n", true, 5000, 5000, 5, 5000},
      {"Sincrono=0\r\nConexaoLenta=1\r\nTimeout=5\r\n", true, 10000, 2000, 15, 20000},
  };
  for (const auto& c : casos) {
    Instancia in(std::string(kMinimo) + "[WebService]\r\nAmbiente=2\r\n" + c.ws);
    LerConfiguracao(in.cfg, in.Log());
    nfe::Configuracoes m;
    danfe::ConfiguracaoDANFE d;
    AplicarConfiguracao(in.cfg, in.dir.Caminho(), m, d);
    EXPECT_EQ(m.WebServices.AjustaAguardaConsultaRet, c.ajusta) << c.ws;
    EXPECT_EQ(m.WebServices.AguardarConsultaRet, c.aguardar) << c.ws;
    EXPECT_EQ(m.WebServices.IntervaloTentativas, c.intervalo) << c.ws;
    EXPECT_EQ(m.WebServices.Tentativas, c.tentativas) << c.ws;
    EXPECT_EQ(m.WebServices.TimeOut, c.timeout) << c.ws;
  }
}

TEST(Configuracao, EnvioParaleloDentroDosLimites) {
  // A missing, zero, negative or non-numeric value gives 1, and anything above the limit is
  // clamped to kEnvioParaleloMaximo.
  const std::pair<std::string, int> casos[] = {
      {"", 1}, {"EnvioParalelo=8\r\n", 8}, {"EnvioParalelo=0\r\n", 1}, {"EnvioParalelo=-3\r\n", 1},
      {"EnvioParalelo=500\r\n", kEnvioParaleloMaximo}, {"EnvioParalelo=oito\r\n", 1},
  };
  for (const auto& [ws, grau] : casos) {
    Instancia in(std::string(kMinimo) + "[WebService]\r\nAmbiente=2\r\n" + ws);
    LerConfiguracao(in.cfg, in.Log());
    EXPECT_EQ(in.cfg.envioParalelo, grau) << ws;
  }
}

// Reads and applies the instance's settings; the text of the error the applying raised.
static std::string ErroAoAplicar(Instancia& in, nfe::Configuracoes& m) {
  // Reading is outside the try, so a fatal read propagates. Only an error from applying is
  // returned as text, and "(sem erro)" means none was raised.
  LerConfiguracao(in.cfg, in.Log());
  danfe::ConfiguracaoDANFE d;
  try {
    AplicarConfiguracao(in.cfg, in.dir.Caminho(), m, d);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(sem erro)";
}

TEST(Configuracao, AmbienteAusenteParaNoPasso9) {
  Instancia in(std::string(kMinimo) + "[Arquivo]\r\nPathNFe=/nfe\r\n[Proxy]\r\nHost=proxy\r\n");
  nfe::Configuracoes m;
  // Without Ambiente, applying stops at that step. Settings from earlier steps are in place and
  // later ones are not.
  EXPECT_EQ(ErroAoAplicar(in, m), "Valor string inválido para TTipoAmbiente: 0");
  EXPECT_EQ(m.Arquivos.PathNFe, "/nfe");  // step 8 ran
  EXPECT_EQ(m.WebServices.ProxyHost, "");  // step 11 did not
  EXPECT_FALSE(m.Geral.Salvar);
  EXPECT_EQ(m.Arquivos.PathSalvar, in.dir.Caminho("Logs"));
}

// A Logs folder that cannot be made (a file of that name) is told after every setting is
// applied: the engine does not keep the defaults of the steps after it.
TEST(Configuracao, PastaLogsQueNaoSeCriaNaoInterrompeOsPassos) {
  Instancia in(std::string(kMinimo) + "SSLLib=1\r\n[WebService]\r\nAmbiente=1\r\nUF=BA\r\n[Arquivo]\r\nPathNFe=/nfe\r\n");
  // A plain file named Logs stops the folder from being created. The error comes only after every
  // later setting has been applied.
  teste::Gravar(in.dir.Caminho("Logs"), "");
  nfe::Configuracoes m;
  const std::string erro = ErroAoAplicar(in, m);
  EXPECT_EQ(erro.rfind("Não foi possível criar a pasta " + in.dir.Caminho("Logs"), 0), 0u) << erro;
  EXPECT_EQ(m.Geral.SSLLib, nfe::TSSLLib::libOpenSSL);
  EXPECT_EQ(m.WebServices.Ambiente, nfe::TTipoAmbiente::taProducao);
  EXPECT_EQ(m.WebServices.UF, "BA");
  EXPECT_EQ(m.Arquivos.PathNFe, "/nfe");
}

TEST(Configuracao, ProvedoresEDANFE) {
  Instancia in(std::string(kMinimo) +
               "SSLLib=1\r\nCryptLib=1\r\nHttpLib=3\r\nXmlSignLib=4\r\n"
               "[WebService]\r\nAmbiente=1\r\n[DANFE]\r\nTipo=2\r\nDecimaisQTD=2\r\nUnidade Comercial=1\r\n");
  LerConfiguracao(in.cfg, in.Log());
  nfe::Configuracoes m;
  danfe::ConfiguracaoDANFE d;
  AplicarConfiguracao(in.cfg, in.dir.Caminho(), m, d);
  EXPECT_EQ(m.Geral.SSLLib, nfe::TSSLLib::libOpenSSL);
  EXPECT_EQ(m.Geral.SSLHttpLib, nfe::TSSLHttpLib::httpOpenSSL);
  EXPECT_EQ(m.Geral.SSLXmlSignLib, nfe::TSSLXmlSignLib::xsLibXml2);
  EXPECT_EQ(m.WebServices.Ambiente, nfe::TTipoAmbiente::taProducao);
  EXPECT_EQ(m.Certificados.ArquivoPFX, "/c.pfx");
  EXPECT_EQ(m.Certificados.Senha, "abc");
  EXPECT_EQ(d.TipoDANFE, danfe::TTipoDANFE::tiPaisagem);
  EXPECT_EQ(d.CasasDecimais.qCom, 4);
  EXPECT_EQ(d.ImprimeValor, danfe::TImprimirUnidQtdeValor::iuComercialETributavel);
  EXPECT_EQ(d.Sistema, "Gerado por Tessarim");
}

// A file written by a Windows installation: save what the controls hold and read it back;
// keys and comments this program does not write survive, and the other certificate branch stays.
TEST(Configuracao, IdaEVoltaDeArquivoDoWindows) {
  // The file has a comment line, a lowercase section name, an uppercase key and keys this program
  // never writes, such as ClientSQL11, Revenda and PathDPEC.
  Instancia in(
      "; ZebNFe - loja 1\r\n"
      "[banco de dados]\r\nTIPO=0\r\nServidor=SRV\\SQL2019\r\nDataBase=ERP\r\nUsuario=sa\r\nSenha=Y2Jh\r\n"
      "ClientSQL11=1\r\n"
      "[Certificado]\r\nSenha=Y2Jh\r\nCaminho=C:\\Certs\\loja.pfx\r\nNumSerie=ABCDEF\r\n"
      "[Arquivo]\r\nEmissaoPathNFe=1\r\nPathDPEC=C:\\DPEC\r\n"
      "[Geral]\r\nFilial=01,02\r\nModoExecucao=0\r\nNomeAppMonitoramento=LOJA1\r\nRevenda=Tessarim\r\n"
      "[WebService]\r\nUF=SP\r\nAmbiente=2\r\nSincrono=0\r\nTimeout=30\r\n"
      "[Email]\r\nUser=nfe@loja\r\nMensagem=4F6CE10D0A\r\n");
  LerConfiguracao(in.cfg, in.Log());
  // The copy stands for what the window's controls hold. It is written back over the same file.
  Configuracao controles = in.cfg;
  controles.senhaCert.clear();  // switched to a certificate chosen by serial number
  controles.numSerieCert = "123456";
  controles.pinTokenCert = "8642";  // an A3 token's PIN, coded like the passwords
  controles.moduloPKCS11 = "/opt/fabricante/libpkcs11.so";
  controles.assuntoEmail = "NF-e nº";
  // In manual mode (ModoExecucao=0), this clears the heartbeat name, as the reread value shows.
  LimparMonitoramentoManual(controles);
  GravarConfiguracao(controles, in.cfg.arqIni);

  std::string texto = teste::Ler(in.cfg.arqIni);
  EXPECT_EQ(texto.rfind("; ZebNFe - loja 1\r\n", 0), 0u);
  EXPECT_NE(texto.find("Revenda=Tessarim\r\n"), std::string::npos);
  EXPECT_NE(texto.find("PathDPEC=C:\\DPEC\r\n"), std::string::npos);
  // The subject is written in Windows-1252, so the º character is the single byte 0xBA.
  EXPECT_NE(texto.find("Assunto=NF-e n\xBA\r\n"), std::string::npos);  // Windows-1252
  // The PIN is stored coded, and its plain digits must appear nowhere in the file.
  EXPECT_NE(texto.find("PinToken=MjQ2OA==\r\n"), std::string::npos);
  EXPECT_EQ(texto.find("8642"), std::string::npos);
  // The certificate section keeps the file's Senha and Caminho even though the controls cleared
  // the password. Only NumSerie is updated.
  EXPECT_EQ(texto.find("\n[Certificado]\r\nSenha=Y2Jh\r\nCaminho=C:\\Certs\\loja.pfx\r\nNumSerie=123456\r\n") !=
                std::string::npos,
            true);

  Configuracao relido;
  relido.arqIni = in.cfg.arqIni;
  LerConfiguracao(relido, in.Log());
  EXPECT_EQ(relido.caminhoCert, "C:\\Certs\\loja.pfx");  // the old password still selects the file
  EXPECT_EQ(relido.hostBd, "SRV\\SQL2019");
  EXPECT_EQ(relido.nomeAppMonitoramento, "");  // manual mode keeps no heartbeat name
  EXPECT_TRUE(relido.emissaoPathNFe);
  EXPECT_EQ(relido.tempoRetorno, 30);
  EXPECT_EQ(relido.mensagem, (std::vector<std::string>{"Olá"}));
  EXPECT_EQ(relido.assuntoEmail, "NF-e nº");
  EXPECT_EQ(relido.pinTokenCert, "8642");
  EXPECT_EQ(relido.moduloPKCS11, "/opt/fabricante/libpkcs11.so");
}

TEST(Configuracao, ValidarAvisaSemBloquear) {
  teste::PastaTemp dir;
  Configuracao c;
  c.caminhoCert = "/nao/existe.pfx";
  c.localArquivo = dir.Caminho() + "/";
  c.localNfe = "/nao/existe/";
  c.localPdf = " /pdf/ ";
  c.localInu = dir.Caminho();
  c.modoExecucao = 0;
  c.nomeAppMonitoramento = "X";
  // Validation only returns warnings, in page order, and never throws. It also edits the settings
  // in place: paths lose their trailing slash and edge spaces, and the heartbeat name is cleared
  // in manual mode.
  auto avisos = ValidarConfiguracao(c);
  ASSERT_EQ(avisos.size(), 2u);
  EXPECT_EQ(avisos[0].mensagem, "Por favor, selecione um arquivo .pfx válido.");
  EXPECT_EQ(avisos[0].pagina, "Certificado");
  EXPECT_EQ(avisos[1].mensagem, "Por favor, selecione um diretório para armazenar arquivos processados da NFe.");
  EXPECT_EQ(avisos[1].pagina, "Diretórios");
  EXPECT_EQ(c.localArquivo, dir.Caminho());
  EXPECT_EQ(c.localNfe, "/nao/existe");
  EXPECT_EQ(c.localPdf, "/pdf");
  EXPECT_EQ(c.nomeAppMonitoramento, "");
}
