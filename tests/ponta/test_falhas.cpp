// The real zebnfe under an authorizer that is down and under a stop request.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>

#include "base/texto.hpp"
#include "database/banco.hpp"
#include "tests/ponta/instancia.hpp"
#include "tests/support/filho.hpp"

namespace {

size_t Ocorrencias(const std::string& texto, const std::string& trecho) {
  size_t n = 0;
  for (auto p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) ++n;
  return n;
}

// Waits up to 120 s for `pronto`; a failure with the service's output when it never holds.
::testing::AssertionResult Aguardar(teste::Instancia& i, const std::function<bool()>& pronto) {
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!pronto()) {
    if (std::chrono::steady_clock::now() >= limite)
      return ::testing::AssertionFailure() << teste::Ler(i.pasta + "/saida.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

// With the authorizer refusing connections only the first row waits for it (and ends "A",
// as a communication failure does); the others stay queued untouched, the log says it once,
// and they are authorized once it is back.
TEST(AutorizadorForaDoAr, DemaisNotasFicamNaFilaEPassamQuandoVolta) {
  teste::Instancia i(2, true);
  const int n = 8;
  for (int k = 1; k <= n; ++k) i.Copiar("1006", 30000 + k, 7000 + k);
  const int porta = i.sim->Porta();
  const std::string pastaSim = i.sim->Pasta();
  i.sim->Parar();

  ASSERT_EQ(i.Ciclo(), 0) << teste::Ler(i.pasta + "/saida.txt");
  const std::string geral = zeb::AnsiParaUtf8(teste::Ler(i.pasta + "/mGeral.txt"));
  EXPECT_EQ(Ocorrencias(geral, "fora do ar: conexão recusada. As notas dele ficam na fila"), 1u) << geral;
  EXPECT_EQ(i.erp->erp.Contar("filaretornonfe", "numord > 30000"), 1);
  EXPECT_EQ(i.Texto("select situacaonfe from filaretornonfe where numord > 30000"), "A");
  EXPECT_EQ(i.erp->erp.Contar("filanfe", "numord > 30000 and situacaonfe = '1'"), n - 1);
  const std::string primeira = i.Texto("select numord from filaretornonfe where numord > 30000");
  EXPECT_EQ(i.erp->erp.Contar("historiconfe", "numord > 30000 and numord <> " + primeira), 0);

  // Back on the same address: the waiting rows (and the one the ERP queues again) pass.
  teste::Simulador volta({"--cnpj", "12345678000195", "--porta", std::to_string(porta)}, pastaSim);
  i.Enfileirar(primeira);
  ASSERT_EQ(i.Ciclo(), 0) << teste::Ler(i.pasta + "/saida.txt");
  EXPECT_EQ(i.erp->erp.Contar("filaretornonfe", "numord > 30000 and situacaonfe = '6'"), n)
      << zeb::AnsiParaUtf8(teste::Ler(i.pasta + "/mEnvio.txt"));
  EXPECT_EQ(i.erp->erp.Contar("filanfe", "numord > 30000"), 0);
}

// SIGTERM while SEFAZ holds the answer: the service ends the exchange and exits within 10 s,
// leaving the row in progress (no outcome) for the stuck-entry recovery.
TEST(Parada, SigtermEncerraATrocaEmCursoESaiLogo) {
  teste::Instancia i(2, true, "", {"--falha", "timeout", "--timeout-segundos", "120"});
  i.Enfileirar("1006");
  teste::ProcessoFilho z({std::string(ZEBNFE_BINARY_DIR) + "/zebnfe", "--config", i.pasta + "/m.ini", "--servico"}, {},
                         i.pasta + "/saida.txt");
  // Wait until the document is on its way to SEFAZ.
  ASSERT_TRUE(Aguardar(i, [&] {
    return i.erp->erp.Contar("historiconfe", "numord = 1006 and historico like 'Sucesso ao salvar arquivo%'") > 0;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Killed (-1) when it is still running 10 s after SIGTERM.
  EXPECT_EQ(z.Encerrar(std::chrono::seconds(10)), 0);
  EXPECT_EQ(i.Texto("select situacaonfe from filanfe where numord = 1006"), "2");
  EXPECT_EQ(i.erp->erp.Contar("filaretornonfe", "numord = 1006"), 0);
  EXPECT_EQ(i.erp->erp.Contar("inconsistencianfe", "numord = 1006"), 0);
  EXPECT_NE(zeb::AnsiParaUtf8(teste::Ler(i.pasta + "/mGeral.txt")).find("Ciclo interrompido pelo pedido de parada"),
            std::string::npos);
}

// An ERP session keeps the queued row locked in PostgreSQL: the service waits on it, and
// SIGTERM still ends it within seconds (the waiting statement is cancelled), the row as it was.
TEST(Parada, SigtermEncerraAEsperaPorLinhaTravadaNoPostgreSql) {
  teste::Instancia i(3, true);
  i.Enfileirar("1006");
  soci::session trava(soci::postgresql, zeb::bd::StringConexaoPostgreSql(i.erp->erp.params));
  trava << "begin";
  trava << "select numord from filanfe where numord = 1006 for update";
  teste::ProcessoFilho z({std::string(ZEBNFE_BINARY_DIR) + "/zebnfe", "--config", i.pasta + "/m.ini", "--servico"}, {},
                         i.pasta + "/saida.txt");
  ASSERT_TRUE(Aguardar(i, [&] {
    return i.erp->erp.Contar("pg_stat_activity", "application_name = 'ZebNFe' and wait_event_type = 'Lock'") > 0;
  }));
  // Killed (-1) when it is still running 10 s after SIGTERM.
  EXPECT_EQ(z.Encerrar(std::chrono::seconds(10)), 0) << teste::Ler(i.pasta + "/saida.txt");
  trava << "rollback";
  EXPECT_EQ(i.Texto("select situacaonfe from filanfe where numord = 1006"), "1");
  EXPECT_EQ(i.erp->erp.Contar("filaretornonfe", "numord = 1006"), 0);
}

// A sending denied by SEFAZ whose answer was lost: the recovery's consultation finds the
// denial and records it (code and "B"), never a "C" that would let the ERP send it again.
TEST(Recuperacao, EnvioInterrompidoDeNotaDenegadaRegistraADenegacao) {
  teste::Instancia i(2, true, "", {"--denegar", "12345678000195"});
  i.Enfileirar("1006");
  ASSERT_EQ(i.Ciclo(), 0) << teste::Ler(i.pasta + "/saida.txt");
  ASSERT_EQ(i.Texto("select situacaonfe from filaretornonfe where numord = 1006"), "B");
  ASSERT_EQ(i.Texto("select codmensagem from inconsistencianfe where numord = 1006"), "301");
  // Back to the state a kill before the answer leaves: claimed, key stored, nothing else.
  for (const auto& sql : {"delete from filaretornonfe", "delete from historiconfe", "delete from inconsistencianfe",
                          "update complementonfsaida set situacaonfe = '1', numeroprotocolo = 0 where numord = 1006",
                          "delete from filanfe",
                          "insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe) "
                          "values (1006, 'S', '01', '2', '1', datetime('now', 'localtime', '-10 minutes'))"})
    i.erp->Sql(sql);
  ASSERT_EQ(i.Ciclo(), 0) << teste::Ler(i.pasta + "/saida.txt");
  EXPECT_EQ(i.Texto("select situacaonfe from filaretornonfe where numord = 1006"), "B");
  EXPECT_EQ(i.Texto("select codmensagem from inconsistencianfe where numord = 1006"), "110");
  EXPECT_NE(i.Texto("select descricao from inconsistencianfe where numord = 1006").find("Nota denegada"),
            std::string::npos);
  EXPECT_EQ(i.erp->erp.Contar("filanfe"), 0);
}

// A sending cut off after SEFAZ got it is asked about by its key before it is given up:
// a 656 leaves the row for later, a key authorized for other content ends "B" (never
// "6"), and an authorization is recorded with its nfeProc.
TEST(Recuperacao, EnvioInterrompidoEhConsultadoPelaChave) {
  teste::Instancia i(2, true);
  i.Enfileirar("1006");
  ASSERT_EQ(i.Ciclo(), 0) << teste::Ler(i.pasta + "/saida.txt");
  const std::string chave = i.Texto("select chavedeacessonfe from complementonfsaida where numord = 1006");
  ASSERT_EQ(chave.size(), 44u);
  const std::string protocolo = i.Texto("select numeroprotocolo from complementonfsaida where numord = 1006");
  // The files as saved before sending (the engine's copy and the published one): the
  // signed NFe without the protocol.
  std::vector<std::string> arquivos;
  std::string assinado;
  for (const auto& e : std::filesystem::recursive_directory_iterator(i.pasta)) {
    if (e.path().filename() != chave + "-nfe.xml") continue;
    const std::string xml = teste::Ler(e.path().string());
    const auto inicio = xml.find("<NFe "), fim = xml.find("</NFe>");
    ASSERT_NE(fim, std::string::npos);
    arquivos.push_back(e.path().string()), assinado = xml.substr(inicio, fim + 6 - inicio);
  }
  ASSERT_FALSE(arquivos.empty());
  // Back to the state a kill after the answer leaves: claimed, key stored, nothing else.
  auto interromper = [&](const std::string& xml, const std::string& filial = "01") {
    for (const auto& sql : {"delete from filaretornonfe", "delete from historiconfe", "delete from inconsistencianfe",
                            "update complementonfsaida set situacaonfe = '1', numeroprotocolo = 0 where numord = 1006",
                            "update dadosnotanfe set femail = 0 where numord = 1006", "delete from filanfe",
                            "insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe) "
                            "values (1006, 'S', '01', '2', '1', datetime('now', 'localtime', '-10 minutes'))"})
      i.erp->Sql(sql);
    i.erp->Sql("update filanfe set filial = '" + filial + "'");
    for (const auto& a : arquivos) teste::Gravar(a, xml);
  };
  auto consultas = [&] { return i.sim->Contagem(chave, "NfeConsultaProtocolo"); };
  auto retorno = [&] { return i.Texto("select situacaonfe from filaretornonfe where numord = 1006"); };

  i.sim->Programar(chave, "consulta", "656");
  interromper(assinado);
  ASSERT_EQ(i.Ciclo(), 0) << teste::Ler(i.pasta + "/saida.txt");
  EXPECT_EQ(consultas(), 1);
  EXPECT_EQ(i.erp->erp.Contar("filanfe", "numord = 1006 and situacaonfe = '2'"), 1);
  EXPECT_EQ(retorno(), "<sem linha>");
  EXPECT_EQ(i.Texto("select numeroprotocolo from complementonfsaida where numord = 1006"), "0");

  // Another document's digest in the file: SEFAZ's protocol is not this document's.
  i.sim->Programar(chave, "consulta", "normal");
  const auto p = assinado.find("<DigestValue>") + 13;
  std::string outro = assinado;
  outro.replace(p, 4, outro.substr(p, 4) == "AAAA" ? "BBBB" : "AAAA");
  // The recovery serves every branch: these rows are another branch's.
  interromper(outro, "02");
  ASSERT_EQ(i.Ciclo(), 0) << teste::Ler(i.pasta + "/saida.txt");
  EXPECT_EQ(consultas(), 2);
  EXPECT_EQ(retorno(), "B");
  EXPECT_EQ(i.Texto("select codmensagem from inconsistencianfe where numord = 1006"), "N03");
  EXPECT_EQ(i.Texto("select numeroprotocolo from complementonfsaida where numord = 1006"), "0");
  EXPECT_EQ(i.erp->erp.Contar("filanfe"), 0);

  interromper(assinado, "02");
  ASSERT_EQ(i.Ciclo(), 0) << teste::Ler(i.pasta + "/saida.txt");
  EXPECT_EQ(consultas(), 3);
  EXPECT_EQ(retorno(), "6");
  EXPECT_EQ(i.Texto("select numeroprotocolo from complementonfsaida where numord = 1006"), protocolo);
  EXPECT_EQ(i.Texto("select femail from dadosnotanfe where numord = 1006"), "1");
  EXPECT_EQ(i.erp->erp.Contar("filanfe"), 0);
  EXPECT_EQ(i.erp->erp.Contar("historiconfe", "historico = 'Dados recuperados na SEFAZ '"), 1);
  EXPECT_EQ(i.sim->Contagem(chave, "NfeAutorizacao"), 1);
  bool comProtocolo = false;
  for (const auto& a : arquivos) comProtocolo = comProtocolo || teste::Ler(a).find("<protNFe") != std::string::npos;
  EXPECT_TRUE(comProtocolo);
}
