// ExecutarComando against the SEFAZ simulator and a real SQLite ERP database: one queued
// document per test, its outcome read back from the ERP's tables.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "configuracao/configuracao.hpp"
#include "base/log.hpp"
#include "builder/funcoes.hpp"
#include "command/despachante.hpp"
#include "command/despachante_interno.hpp"
#include "danfe/danfe_pdf.hpp"
#include "nfe/assinatura/assinatura.hpp"
#include "nfe/modelo/chave.hpp"
#include "nfe/sefaz/envio.hpp"
#include "nfe/motor/motor.hpp"
#include "tests/command/cenario_despachante.hpp"
#include "tests/support/nfe_exemplos.hpp"

namespace {

namespace fs = std::filesystem;
using teste::Cenario;
using teste::kCnpjSimulador;
using zeb::cmd::ExecutarComando;
using zeb::cmd::TNFeCmd;

void EsperarAutorizada(Cenario& c, const std::string& numord) {
  EXPECT_EQ(c.Retorno(numord), "6") << c.erp.Log() << c.logs.memos.mCriacao.Texto();
  EXPECT_EQ(c.Complemento(numord, "situacaonfe"), "6");
  EXPECT_EQ(c.Complemento(numord, "chavedeacessonfe").size(), 44u);
  EXPECT_EQ(c.Complemento(numord, "numeroprotocolo").size(), 15u);
  EXPECT_EQ(c.Complemento(numord, "lotenfe"), numord);
  EXPECT_NE(c.Complemento(numord, "dhprotocolo"), "");
  EXPECT_EQ(c.erp.Texto("select femail from dadosnotanfe where numord = " + numord), "1");
  EXPECT_EQ(c.erp.Contar("filanfe", "numord = " + numord), 0);
  EXPECT_TRUE(c.Historico(numord, "Sucesso ao salvar arquivo "));
  EXPECT_TRUE(c.Historico(numord, "NFe enviada com êxito"));
  const std::string xml = teste::Ler(c.Arquivo(numord));
  EXPECT_NE(xml.find("<nfeProc"), std::string::npos);
  EXPECT_NE(xml.find("<protNFe"), std::string::npos);
  // The standard copy in the NF-e folder, in its monthly folder.
  const std::string padrao = zeb::nfe::CaminhoPadraoNFe(c.motor.Configuracoes(), c.motor.NotasFiscais[0]);
  EXPECT_NE(teste::Ler(padrao).find("<nfeProc"), std::string::npos) << padrao;
}

TEST(Despachante, SincronoAutorizaComProtocoloEArquivo) {
  Cenario c;
  auto cmd = c.Executar("1002");
  EsperarAutorizada(c, "1002");
  EXPECT_TRUE(c.Historico("1002", "Protoco recuperado com êxito.  "));
  EXPECT_EQ(c.erp.Contar("inconsistencianfe", "numord = 1002"), 0);
  EXPECT_NE(cmd.Resposta().find("[ENVIO]\r\nVersao="), std::string::npos);
  EXPECT_NE(c.logs.memos.mCriacao.Texto().find(". Nota enviada com êxito. Protocolo: "), std::string::npos);
}

TEST(Despachante, SincronoEAssincronoNoPostgreSQL) {
  Cenario c({}, 3);
  c.Executar("1002");
  EsperarAutorizada(c, "1002");
  c.cfg.sincrono = false;
  c.Executar("1005");
  EsperarAutorizada(c, "1005");
}

TEST(Despachante, AssincronoConsultaReciboAte104ComDanfe) {
  Cenario c({"--consultas-105", "3"});
  c.cfg.sincrono = false;
  zeb::danfe::TNFeDANFEPdf danfe;
  c.cfg.localPdf = danfe.Configuracao.PathPDF = c.erp.pasta.Caminho("pdf");
  c.danfe = &danfe;
  auto cmd = c.Executar("1002");
  EsperarAutorizada(c, "1002");
  EXPECT_TRUE(fs::exists(c.cfg.localPdf + "/" + c.Complemento("1002", "chavedeacessonfe") + "-nfe.pdf"))
      << c.logs.memos.mCriacao.Texto();
  EXPECT_TRUE(c.Historico("1002", "Recibo recuperado com êxito.  "));
  EXPECT_NE(c.Complemento("1002", "recibonfe"), "");
  EXPECT_NE(cmd.Resposta().find("[RETORNO]"), std::string::npos);
  EXPECT_NE(cmd.Resposta().find("[NFE124]"), std::string::npos);
  EXPECT_NE(c.logs.memos.mCriacao.Texto().find("Lote ainda em processamento na SEFAZ... [protocolo]."),
            std::string::npos);
}

// The receipt query is repeated a bounded number of times; then the row stays in
// progress with its receipt for the recovery.
TEST(Despachante, LoteEmProcessamentoSemFimFicaNaFila) {
  Cenario c({"--consultas-105", "100"});
  c.cfg.sincrono = false;
  c.Executar("1002");
  EXPECT_EQ(c.erp.Contar("filanfe", "numord = 1002 and situacaonfe = '2'"), 1);
  EXPECT_EQ(c.Retorno("1002"), "<sem linha>");
  EXPECT_NE(c.Complemento("1002", "recibonfe"), "");
  EXPECT_TRUE(c.Historico("1002", "Lote ainda em processamento na SEFAZ. Recibo: "));
}

TEST(Despachante, DuplicidadeRecuperadaPelaConsulta) {
  Cenario c;
  c.Executar("1002");
  ASSERT_EQ(c.Retorno("1002"), "6");
  c.erp.Sql("delete from filaretornonfe");
  c.erp.Sql("update complementonfsaida set numeroprotocolo = null where numord = 1002");
  // The DANFE of the recovered authorization, as after any other.
  zeb::danfe::TNFeDANFEPdf danfe;
  c.cfg.localPdf = danfe.Configuracao.PathPDF = c.erp.pasta.Caminho("pdf");
  c.danfe = &danfe;
  auto cmd = c.Executar("1002");
  EXPECT_EQ(c.Retorno("1002"), "6") << c.erp.Log();
  EXPECT_TRUE(fs::exists(c.cfg.localPdf + "/" + c.Complemento("1002", "chavedeacessonfe") + "-nfe.pdf"));
  EXPECT_EQ(c.Complemento("1002", "numeroprotocolo").size(), 15u);
  EXPECT_TRUE(c.Historico("1002", "Dados recuperados na SEFAZ "));
  EXPECT_NE(cmd.Resposta().find("[CONSULTA]"), std::string::npos);
  EXPECT_EQ(cmd.Metodo(), "consultarnfe");
  // The document held gets its protocol: the stored file is the nfeProc made from the
  // signed bytes sent, valid in the official layout and with its signature intact.
  const std::string xml = teste::Ler(c.Arquivo("1002"));
  EXPECT_EQ(xml.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc"), 0u) << xml.substr(0, 200);
  EXPECT_NE(xml.find("<nProt>" + c.Complemento("1002", "numeroprotocolo") + "</nProt>"), std::string::npos);
  EXPECT_EQ(teste::ValidarNoEsquema(xml, teste::SchemasOficiais() + "procNFe_v4.00.xsd"), std::vector<std::string>{});
  std::string msg;
  EXPECT_TRUE(zeb::nfe::VerificarAssinaturaXml(xml, "infNFe", msg)) << msg;
  EXPECT_EQ(c.motor.NotasFiscais[0].NFe.procNFe.cStat, 100);
}

// Another ERP document under the same key (same issuer, series, number and month) is a
// duplicate whose protocol belongs to the first: never recorded as this one's authorization.
TEST(Despachante, OutroDocumentoNaMesmaChaveNaoEhAutorizado) {
  Cenario c;
  c.Executar("1002");
  ASSERT_EQ(c.Retorno("1002"), "6");
  const std::string protocolo = c.Complemento("1002", "numeroprotocolo");
  c.erp.Sql("update dadosnotanfe set nnf = 124 where numord = 1001");
  c.erp.Sql("update complementonfsaida set chavedeacessonfe = null where numord = 1001");
  c.Executar("1001");
  EXPECT_EQ(c.Complemento("1001", "chavedeacessonfe"), c.Complemento("1002", "chavedeacessonfe"));
  EXPECT_EQ(c.Retorno("1001"), "B") << c.logs.memos.mCriacao.Texto();
  EXPECT_EQ(c.Inconsistencia("1001"), "N03");
  EXPECT_NE(c.Descricao("1001").find("foi autorizada (protocolo " + protocolo + ") para outro documento"),
            std::string::npos)
      << c.Descricao("1001");
  EXPECT_NE(c.Complemento("1001", "situacaonfe"), "6");
  EXPECT_NE(c.Complemento("1001", "numeroprotocolo"), protocolo);
  EXPECT_FALSE(c.Historico("1001", "NFe enviada com êxito"));
  EXPECT_EQ(c.motor.NotasFiscais[0].NFe.procNFe.nProt, "") << "nothing of the other protocol is attached";
}

// Same number, other key: a duplicate that the consultation cannot recover.
TEST(Despachante, RejeicaoDaSefazGravaStatusComoCodigo) {
  Cenario c;
  c.Executar("1002");
  c.erp.Sql("update dadosnotanfe set nnf = 124, demi = '2024-04-15 10:00:00' where numord = 1001");
  c.erp.Sql("update complementonfsaida set chavedeacessonfe = null where numord = 1001");
  for (bool sincrono : {true, false}) {
    c.cfg.sincrono = sincrono;
    c.erp.Sql("delete from filaretornonfe");
    c.erp.Sql("delete from inconsistencianfe");
    c.Executar("1001");
    EXPECT_EQ(c.Retorno("1001"), "B") << sincrono << c.logs.memos.mCriacao.Texto();
    EXPECT_EQ(c.Inconsistencia("1001"), "539") << sincrono;
    EXPECT_NE(c.Descricao("1001").find("Duplicidade de NF-e com diferença na Chave de Acesso"), std::string::npos);
  }
}

TEST(Despachante, DenegacaoGravaStatusEB) {
  Cenario c({"--denegar", kCnpjSimulador});
  for (bool sincrono : {true, false}) {
    c.cfg.sincrono = sincrono;
    c.erp.Sql("delete from filaretornonfe");
    c.erp.Sql("delete from inconsistencianfe");
    c.Executar(sincrono ? "1002" : "1001");
    const std::string n = sincrono ? "1002" : "1001";
    EXPECT_EQ(c.Retorno(n), "B") << c.erp.Log();
    EXPECT_EQ(c.Inconsistencia(n), "301");
    EXPECT_NE(c.Descricao(n).find("Uso Denegado"), std::string::npos);
  }
}

TEST(Despachante, TempoEsgotadoGravaN12EA) {
  Cenario c({"--falha", "timeout", "--timeout-segundos", "5"});
  c.Executar("1002");
  EXPECT_EQ(c.Retorno("1002"), "A");
  EXPECT_EQ(c.Inconsistencia("1002"), "N12");
  EXPECT_NE(c.Descricao("1002").find("Erro no webservice[25]. Mensagem: "), std::string::npos);
  EXPECT_NE(teste::Ler(c.erp.pasta.Caminho("envio.txt")).find("Erro no webservice[25]"), std::string::npos);
}

// The official cEAN is a pattern over a string; with a numeric base in a copy of the
// schemas the validator answers with its atomic-type phrase, which must reach the ERP in
// Portuguese.
std::string SchemasComCeanNumerico(const teste::PastaTemp& dir) {
  const std::string pasta = dir.Caminho("schemas");
  fs::copy(teste::PastaSchemasOficiais(), pasta, fs::copy_options::recursive);
  const std::string arq = pasta + "/leiauteNFe_v4.00.xsd";
  std::string x = teste::Ler(arq);
  size_t p = x.find("<xs:element name=\"cEAN\">");
  size_t r = x.find("<xs:restriction base=\"xs:string\">", p);
  x.replace(r, std::string("<xs:restriction base=\"xs:string\">").size(), "<xs:restriction base=\"xs:unsignedLong\">");
  size_t w = x.find("<xs:whiteSpace value=\"preserve\"/>", r);
  x.erase(w, std::string("<xs:whiteSpace value=\"preserve\"/>").size());
  size_t q = x.find("<xs:pattern", r);
  x.erase(q, x.find("/>", q) + 2 - q);
  teste::Gravar(arq, x);
  return pasta;
}

TEST(Despachante, FalhaDeSchemaGravaN04ComMensagemTraduzida) {
  Cenario c;
  teste::PastaTemp dir;
  c.motor.Configuracoes().PathSchemas = SchemasComCeanNumerico(dir);
  c.erp.Sql("update dadositemnfe set cean = 'ABC', ceantrib = 'SEM GTIN' where numord = 1002 and nitem = 1");
  // An alert of the serializer comes in the dispatcher's format, field name first.
  c.erp.Sql("update dadosnotanfe set xlgrd = '" + std::string(67, 'R') + "' where numord = 1002");
  c.Executar("1002");
  EXPECT_EQ(c.Retorno("1002"), "B");
  EXPECT_EQ(c.Inconsistencia("1002"), "N04");
  const std::string d = c.Descricao("1002");
  EXPECT_NE(d.find("Erro ao validar arquivo NFe. Mensagem: "), std::string::npos) << d;
  EXPECT_NE(d.find("Campo:Logradouro - Tamanho maior que o máximo permitido"), std::string::npos) << d;
  EXPECT_EQ(d.find("TAG:"), std::string::npos) << d;
  // The stored text loses its quotes; the log line keeps them and drops the final period.
  EXPECT_NE(d.find("Elemento cEAN"), std::string::npos) << d;
  EXPECT_NE(d.find("é inválido de acordo com seu tipo de dados."), std::string::npos) << d;
  const std::string log = zeb::AnsiParaUtf8(teste::Ler(c.erp.pasta.Caminho("envio.txt")));
  EXPECT_NE(log.find("Elemento 'cEAN'"), std::string::npos) << log;
  EXPECT_NE(log.find("é inválido de acordo com seu tipo de dados"), std::string::npos) << log;
  EXPECT_EQ(log.find("Element '{"), std::string::npos) << log;
  EXPECT_TRUE(c.Historico("1002", "Erro ao validar arquivo NFe."));
}

TEST(Despachante, MetodoDesconhecido) {
  Cenario c;
  TNFeCmd cmd;
  zeb::cmd::ContextoComando ctx{c.motor, c.erp.banco, c.logs, c.cfg};
  ctx.numord = "1002";
  cmd.SetComando("NFE.Inexistente(1,2)");
  try {
    ExecutarComando(ctx, cmd);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Comando inválido (NFE.Inexistente(1,2))");
  }
}

// A missing file, and a file that holds no document (an nfeProc without its NFe used to
// read as an empty invoice under a made-up key): N10 for the row, the cycle goes on.
TEST(Despachante, BuscarProtocoloSemDocumentoGravaN10) {
  Cenario c;
  const std::string semNFe = c.erp.pasta.Caminho("sem-nfe.xml");
  teste::Gravar(semNFe,
                "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><protNFe versao=\"4.00\">"
                "<infProt><nProt>1</nProt></infProt></protNFe></nfeProc>");
  const struct {
    std::string numord, arquivo, mensagem;
  } casos[] = {
      {"1002", c.erp.pasta.Caminho("nada.xml"), "Arquivo referente à nfe não encontrado."},
      {"1003", semNFe, "Arquivo referente à nfe inválido. Arquivo: " + semNFe +
                           ". Arquivo xml incorreto: <nfeProc> sem o elemento <NFe>."},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.arquivo);
    c.Enfileirar(k.numord);
    TNFeCmd cmd;
    cmd.SetComando("NFE.buscarprotocolonfe(" + k.arquivo + ",123,)");
    zeb::cmd::ContextoComando ctx{c.motor, c.erp.banco, c.logs, c.cfg};
    ctx.numord = k.numord;
    ctx.tiponfe = "S";
    EXPECT_NO_THROW(ExecutarComando(ctx, cmd));
    EXPECT_EQ(c.Retorno(k.numord), "B");
    EXPECT_EQ(c.Inconsistencia(k.numord), "N10");
    EXPECT_NE(c.erp.Texto("select descricao from inconsistencianfe where numord = " + k.numord).find(k.mensagem),
              std::string::npos);
  }
}

}  // namespace

namespace {

TEST(Despachante, ContingenciaAutorizaComEstado9) {
  Cenario c;
  c.Executar("1002", "contingencianfe");
  EXPECT_EQ(c.Retorno("1002"), "9") << c.erp.Log() << c.logs.memos.mContingencia.Texto();
  EXPECT_EQ(c.Complemento("1002", "numeroprotocolo").size(), 15u);
  EXPECT_NE(c.logs.memos.mContingencia.Texto().find(". Nota enviada com êxito. Protocolo: "), std::string::npos);
}

// A batch already sent: its receipt gives the protocol again.
TEST(Despachante, BuscarProtocoloPeloRecibo) {
  Cenario c;
  c.cfg.sincrono = false;
  c.Executar("1002");
  ASSERT_EQ(c.Retorno("1002"), "6");
  const std::string recibo = c.Complemento("1002", "recibonfe"), arquivo = c.Arquivo("1002");
  c.erp.Sql("delete from filaretornonfe");
  c.Enfileirar("1002");
  TNFeCmd cmd;
  cmd.SetComando("NFE.BuscarProtocoloNFe(" + arquivo + "," + recibo + ",)");
  zeb::cmd::ContextoComando ctx{c.motor, c.erp.banco, c.logs, c.cfg};
  ctx.numord = "1002";
  ctx.tiponfe = "S";
  ExecutarComando(ctx, cmd);
  EXPECT_EQ(c.Retorno("1002"), "6") << c.erp.Log();
  EXPECT_NE(cmd.Resposta().find("[NFE124]"), std::string::npos);
}

// consultarnfe alone: what a consultation records by origin and receipt.
TEST(Despachante, ConsultaPorOrigemERecibo) {
  Cenario c;
  c.Executar("1002");
  const std::string chave = c.Complemento("1002", "chavedeacessonfe");
  // Number 999999 of the same issuer: unknown to SEFAZ ("Rejeição: NF-e não consta ...").
  std::string desconhecida = chave.substr(0, 25) + "999999" + chave.substr(31, 12);
  desconhecida += std::to_string(zeb::nfe::DigitoVerificador(desconhecida));
  struct Caso {
    std::string chave, recibo, origem, retorno, codigo;
  } casos[] = {
      {chave, "0", "contingencia", "9", "<sem linha>"},
      {chave, "0", "criacao", "6", "<sem linha>"},
      {desconhecida, "99", "criacao", "<sem linha>", "<sem linha>"},
      {desconhecida, "123", "criacao", "B", "N03"},
      {desconhecida, "123", "contigencia", "G", "T03"},
  };
  // Each case a few hours after the one before: the per-key consultation limit stays out.
  auto agora = std::chrono::system_clock::now();
  for (const auto& k : casos) {
    c.erp.Sql("delete from filaretornonfe");
    c.erp.Sql("delete from inconsistencianfe");
    c.Enfileirar("1002");
    TNFeCmd cmd;
    cmd.SetComando("NFE.consultarnfe(" + k.chave + "," + k.recibo + "," + k.origem + ",0,)");
    zeb::cmd::ContextoComando ctx{c.motor, c.erp.banco, c.logs, c.cfg};
    ctx.numord = "1002";
    ctx.tiponfe = "S";
    ctx.relogio = [&agora] { return agora += std::chrono::hours(3); };
    ExecutarComando(ctx, cmd);
    EXPECT_EQ(c.Retorno("1002"), k.retorno) << k.origem << " " << k.recibo;
    EXPECT_EQ(c.Inconsistencia("1002"), k.codigo) << k.origem << " " << k.recibo;
    EXPECT_NE(cmd.Resposta().find("[CONSULTA]\r\nVersao="), std::string::npos);
  }
}

}  // namespace

// With TZAntigo the event carries the state table's offset, so its clock time is that
// zone's whatever the machine's zone: a server in UTC or in Tokyo dates it as Brasília
// (or Manaus, or Rio Branco) does, never hours ahead of its registration.
TEST(DataEvento, RelogioDaTabelaDaUFEmQualquerFusoDaMaquina) {
  const char* antes = std::getenv("TZ");
  const std::string tzAntes = antes ? antes : "";
  zeb::Configuracao cfg;
  cfg.tzantigo = true;
  for (const char* tz : {"UTC", "America/Manaus", "Asia/Tokyo"}) {
    setenv("TZ", tz, 1);
    tzset();
    for (const auto& [cUF, minutos] : std::vector<std::pair<int, int>>{{35, -180}, {13, -240}, {91, -180}, {12, -300}}) {
      const std::time_t agora = std::time(nullptr);
      const std::string d = zeb::cmd::interno::DataEvento(cfg, cUF).DataHoraISO();
      std::tm t{};
      ASSERT_EQ(std::sscanf(d.c_str(), "%d-%d-%dT%d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                            &t.tm_sec),
                6)
          << d;
      t.tm_year -= 1900, t.tm_mon -= 1;
      EXPECT_NEAR(static_cast<double>(timegm(&t) - agora), minutos * 60.0, 2.0) << tz << " " << cUF << " " << d;
    }
  }
  if (antes) setenv("TZ", tzAntes.c_str(), 1); else unsetenv("TZ");
  tzset();
}
