// The cancellation and voiding processors on a real ERP database, with the dispatcher
// replaced by a recorder: the checks and refusals of each row, the commands built (read
// back through the parser) and the notice of rows left in progress.
#include <gtest/gtest.h>

#include "database/comando.hpp"
#include "nfe/motor/motor.hpp"
#include "nfe/sefaz/servicos.hpp"
#include "queue/cancelamento.hpp"
#include "queue/inutilizacao.hpp"
#include "queue/selecao.hpp"
#include "tests/database/banco_teste.hpp"
#include "tests/support/schemas.hpp"

using namespace zeb;

namespace {

const std::string kChave = "35240312345678000195550010000001231123456789";

// Test fixture for both queue processors, parameterized by the database engine number handed to
// BancoErp. The Cancelamento, Inutilizacao and LinhasParadas aliases let each group take its own
// list of engines at the end of the file.
class Processadores : public ::testing::TestWithParam<int> {
 protected:
  // The branch list cache is cleared and branch "01" is inserted with oid 10 before any processor
  // runs. Modo writes its emission mode against rfilial 10, so the mode row and the configured
  // branch refer to the same branch.
  void SetUp() override {
    erp = std::make_unique<teste::BancoErp>(GetParam());
    ASSERT_TRUE(erp->Conectar()) << erp->Log();
    fila::LimparCacheListaFiliais();
    logs.arquivos = ArquivosLog::Nomear(erp->pasta.Caminho("z"));
    cfg.filial = "01";
    erp->Sql("insert into filialcad (oid, filial) values (10, '01')");
  }
  // Queues one row for branch "01", with an empty previous state and a processing date of now. The
  // numord is joined into the SQL without quotes, so it must be numeric text.
  void Fila(const std::string& numord, const std::string& situacao, const std::string& tiponfe = "S") {
    erp->Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe) values (" +
             numord + ", '" + tiponfe + "', '01', '" + situacao + "', '', getdate())");
  }
  // Only item 1 is ever written. A test that switches modes deletes the old row first, as the EPEC
  // step in SvcCancelaEContingenciaRecusa does.
  void Modo(int modo) {
    erp->Sql("insert into DadosModoEmissaoNFe (item, rfilial, rtipoemissao, xjust) values (1, 10, " +
             std::to_string(modo) + ", 'teste')");
  }
  // The dispatcher is replaced by a recorder. For each command it keeps the text and the parsed
  // parameter list. It also keeps the row's situacaonfe followed by sitanterior at that moment
  // (for example "X4": in progress, previously 4) and the log file. The optional hook runs after
  // the recording, so a throwing hook still leaves one entry.
  fila::ContextoFila Contexto() {
    return {motor, erp->banco, logs, cfg, nullptr,
            [this](cmd::ContextoComando& c, cmd::TNFeCmd& comando) {
              comandos.push_back(comando.Comando());
              params.push_back(comando.ListaParams());
              situacaoAoExecutar.push_back(erp->Texto("select situacaonfe from filanfe where numord = " + c.numord) +
                                           erp->Texto("select sitanterior from filanfe where numord = " + c.numord));
              arquivos.push_back(c.arqLog);
              if (aoExecutar) aoExecutar();
            },
            {}};
  }
  // A fresh context is built on each call, but the recorded vectors are fixture members, so they
  // grow across repeated passes in the same test.
  void Cancelar() {
    auto ctx = Contexto();
    fila::ProcessarFilaCancelamento(ctx);
  }
  void Inutilizar() {
    auto ctx = Contexto();
    fila::ProcessarFilaInutilizacao(ctx);
  }
  // What each row ended in: a command (read back: its parameters, the start of its text,
  // the row in progress while it ran, the area log) or a refusal (its code and outcome).
  struct Esperado {
    std::string numord, codigo;
    std::vector<std::string> parametros;
    std::string inicio;
  };
  // Command cases are matched to recorded entries by position, so the expected list must follow
  // the order the processor visits the rows. Refusals are checked by their inconsistency code,
  // their return state and the queue row being removed. The final check rejects commands that no
  // case expects.
  void Conferir(const std::vector<Esperado>& esperados, const std::string& emAndamento, const std::string& arqLog,
                const std::string& recusa) {
    size_t i = 0;
    for (const auto& e : esperados) {
      SCOPED_TRACE(e.numord);
      if (e.codigo.empty()) {
        ASSERT_LT(i, params.size());
        EXPECT_EQ(params[i], e.parametros) << comandos[i];
        EXPECT_EQ(comandos[i].rfind(e.inicio, 0), 0u) << comandos[i];
        EXPECT_EQ(situacaoAoExecutar[i], emAndamento);
        EXPECT_EQ(arquivos[i], arqLog);
        ++i;
      } else {
        EXPECT_EQ(Codigo(e.numord), e.codigo);
        EXPECT_EQ(Retorno(e.numord), recusa);
        EXPECT_EQ(erp->Contar("filanfe", "numord = " + e.numord), 0);
      }
    }
    EXPECT_EQ(i, params.size());
  }
  std::string Retorno(const std::string& numord) {
    return erp->Texto("select situacaonfe from filaretornonfe where numord = " + numord);
  }
  std::string Codigo(const std::string& numord) {
    return erp->Texto("select codmensagem from inconsistencianfe where numord = " + numord);
  }

  std::unique_ptr<teste::BancoErp> erp;
  nfe::TMotorNFe motor;
  Logs logs;
  Configuracao cfg;
  std::vector<std::string> comandos, situacaoAoExecutar, arquivos;
  std::vector<std::vector<std::string>> params;
  std::function<void()> aoExecutar;
};

using Cancelamento = Processadores;
using Inutilizacao = Processadores;
using LinhasParadas = Processadores;

}  // namespace

// Only leading '0' characters are removed. A leading space stops the scan, and an all-zero string
// ends up empty.
TEST(RemoverZerosEsquerda, Casos) {
  EXPECT_EQ(fila::RemoverZerosEsquerda("0035"), "35");
  EXPECT_EQ(fila::RemoverZerosEsquerda(" 035"), " 035");
  EXPECT_EQ(fila::RemoverZerosEsquerda("000"), "");
  EXPECT_EQ(fila::RemoverZerosEsquerda("   "), "   ");
}

// In this table, 103 (a 14-character justification) expects C02 and 107 (a 43-character key)
// expects C01. 105 expects the key and justification trimmed. 109 expects accents and the comma
// dropped and "/" turned into "_". 111 is read from complementonfentra. 113 passes a 46-character
// key through as it is.
TEST_P(Cancelamento, ChecagensDeCadaLinha) {
  struct Caso {
    std::string numord, tiponfe, chave, justificativa;
    std::string codigo;                  // refusal; empty: a command
    std::vector<std::string> parametros;  // of the command
  } casos[] = {
      {"101", "S", kChave, "123456789012345", "", {kChave, "123456789012345"}},
      {"103", "S", kChave, "12345678901234", "C02", {}},
      {"105", "S", "  " + kChave + "  ", " Pedido do cliente ", "", {kChave, "Pedido do cliente"}},
      {"107", "S", kChave.substr(1), "curta", "C01", {}},
      {"109", "S", kChave, "Devolução, cliente/fornecedor", "", {kChave, "Devolucao cliente_fornecedor"}},
      {"111", "E", kChave, "Nota de entrada recusada", "", {kChave, "Nota de entrada recusada"}},
      {"113", "S", "00" + kChave, "Pedido do cliente", "", {"00" + kChave, "Pedido do cliente"}},
      // A comma-free quote cannot shift the parameters either.
      {"115", "S", kChave, "Cliente \"A\", pediu", "", {kChave, "Cliente \"A\" pediu"}},
  };
  for (const auto& c : casos) {
    Fila(c.numord, "4", c.tiponfe);
    const std::string tabela = c.tiponfe == "E" ? "complementonfentra" : "complementonfsaida";
    erp->Sql("insert into " + tabela + " (numord, chavedeacessonfe, justificativa) values (" + c.numord + ", '" +
             c.chave + "', '" + c.justificativa + "')");
  }
  Fila("117", "4");  // no complement row
  Cancelar();
  std::vector<Esperado> esperados;
  for (const auto& c : casos) esperados.push_back({c.numord, c.codigo, c.parametros, "NFE.CancelarNFe(\""});
  // "X4" is the expected state of each row while its command ran. "P" is the return state written
  // for each refusal.
  Conferir(esperados, "X4", logs.arquivos.arqLogCancelamento, "P");
  EXPECT_EQ(Codigo("117"), "C05");
  EXPECT_EQ(erp->Texto("select descricao from inconsistencianfe where numord = 107"),
            "Erro ao cancelar NFe. Mensagem: Chave de acesso da nota fiscal eletrônica a ser cancelada com menos de 44 "
            "caracteres");
  const std::string log = AnsiParaUtf8(teste::Ler(logs.arquivos.arqLogCancelamento));
  EXPECT_NE(log.find(" ERRO] Numord: 103. Erro ao cancelar NFe. Mensagem: Justificativa com menos de 15 caracteres"),
            std::string::npos)
      << log;
  // The first memo lines are the section header followed by the four steps for 101, the first row
  // visited.
  const auto& m = logs.memos.mCancelamento.Linhas();
  ASSERT_GE(m.size(), 6u);
  EXPECT_NE(m[0].find(" OK] ---------------------------CANCELAMENTO NORMAL--------------------"), std::string::npos);
  EXPECT_NE(m[1].find(" OK] Nota selecionada para cancelamento: 101. Tipo: S"), std::string::npos);
  EXPECT_NE(m[2].find(" OK] Histórico gravado: 101. Tipo: S"), std::string::npos);
  EXPECT_NE(m[3].find(" OK] Filanfe atualizada: 101. Tipo: S"), std::string::npos);
  EXPECT_NE(m[4].find(" OK] Dados recuperados: 101. Tipo: S"), std::string::npos);
}

// A branch in SVC cancels a key issued normally at its state's authorizer: when that one
// is out, the rows wait untouched; SVC's outage does not hold them.
TEST_P(Cancelamento, EsperaPeloAutorizadorDaChave) {
  // Both rows carry a key that is normally issued; the branch is switched to SVC below. The
  // official schemas path is set so that the web service table can be read for the URL lookups.
  for (const char* n : {"211", "213"}) {
    Fila(n, "4");
    erp->Sql(std::string("insert into complementonfsaida (numord, chavedeacessonfe, justificativa) values (") + n +
             ", '" + kChave + "', 'Pedido do cliente')");
  }
  Modo(fila::kModoSvc);
  motor.Configuracoes().PathSchemas = teste::PastaSchemasOficiais();
  motor.AplicarConfiguracoes();
  // Looks up the NfeConsultaProtocolo URL for a given place, using the engine's environment and
  // version, so that each authorizer can be marked failed or answered separately.
  auto url = [&](const std::string& lugar) {
    const auto& c = motor.Configuracoes();
    return motor.MotorWS()
        .LerServicoDeParams("NFe", lugar, c.WebServices.Ambiente, "NfeConsultaProtocolo",
                            nfe::VersaoParaCentesimos(c.Geral.VersaoDF))
        .URL;
  };
  const std::string sp = url("SP"), svc = url("SVC-AN");
  ASSERT_FALSE(sp.empty());
  ASSERT_NE(sp, svc);
  // With the key's own authorizer marked failed, no command is built and no history is written.
  // Both rows stay in state 4.
  motor.MotorWS().Autorizadores().Falhou(sp, "tempo limite esgotado sem resposta");
  Cancelar();
  EXPECT_TRUE(comandos.empty());
  EXPECT_EQ(erp->Contar("filanfe", "situacaonfe = '4'"), 2);
  EXPECT_EQ(erp->Contar("historiconfe"), 0);

  // Once SP answers again and only SVC-AN is marked failed, both rows are sent, giving two
  // commands.
  motor.MotorWS().Autorizadores().Respondeu(sp);
  motor.MotorWS().Autorizadores().Falhou(svc, "tempo limite esgotado sem resposta");
  Cancelar();
  EXPECT_EQ(comandos.size(), 2u);
}

// Under SVC the row is sent. Under the EPEC mode it is refused with return state J and code C09.
// The refusal writes one selection history row and one error history row, and the memo shows the
// contingency header.
TEST_P(Cancelamento, SvcCancelaEContingenciaRecusa) {
  Fila("201", "4");
  erp->Sql("insert into complementonfsaida (numord, chavedeacessonfe, justificativa) values (201, '" + kChave +
           "', 'Pedido do cliente')");
  Modo(fila::kModoSvc);
  Cancelar();
  EXPECT_EQ(comandos.size(), 1u);

  erp->Sql("delete from DadosModoEmissaoNFe");
  Modo(37499);  // EPEC
  Fila("203", "4");
  erp->Sql("insert into complementonfsaida (numord, chavedeacessonfe, justificativa) values (203, '" + kChave +
           "', 'Pedido do cliente')");
  Cancelar();
  EXPECT_EQ(comandos.size(), 1u);
  EXPECT_EQ(Retorno("203"), "J");
  EXPECT_EQ(Codigo("203"), "C09");
  EXPECT_EQ(erp->Contar("historiconfe", "numord = 203 and historico = 'NFe selecionada para cancelamento com êxito'"), 1);
  EXPECT_EQ(erp->Contar("historiconfe", "numord = 203 and historico = 'Erro ao cancelar NFe.'"), 1);
  EXPECT_NE(logs.memos.mCancelamento.Texto().find("---CANCELAMENTO CONTINGÊNCIA---"), std::string::npos);
}

// For a single number (nnffinal null or 0), the cases expect nnf twice, the "," form and a cleaned
// justification. For a range (305, 307), they expect the ", " form with the justification
// untouched. The two-digit year comes from demi, for example 2023-12-31 gives "23".
TEST_P(Inutilizacao, ChecagensEFormasDoComando) {
  const std::string cnpj = "12345678000195";
  struct Caso {
    std::string numord, cnpj, demi, mod, serie, nnf, nnffinal, justificativa;
    std::string codigo;
    std::vector<std::string> parametros;
    std::string separador;  // of the command's text
  } casos[] = {
      {"301", cnpj, "'2024-03-15 10:00:00'", "55", "1", "100", "null", "Numeração pulada, erro/ERP", "",
       {cnpj, "Numeracao pulada erro_ERP", "24", "55", "1", "100", "100"}, ","},
      {"303", cnpj, "'2024-03-15 10:00:00'", "55", "1", "100", "0", "Numeração pulada pelo ERP", "",
       {cnpj, "Numeracao pulada pelo ERP", "24", "55", "1", "100", "100"}, ","},
      {"305", cnpj, "'2023-12-31 23:00:00'", "55", "2", "100", "120", "Numeração pulada, erro/ERP", "",
       {cnpj, "Numeração pulada, erro/ERP", "23", "55", "2", "100", "120"}, ", "},
      // Outside text cannot move the numbers: the range is the one of the columns.
      {"307", cnpj, "'2024-03-15 10:00:00'", "55", "1", "200", "201", "erro, 24, 55, 1, 1, 999", "",
       {cnpj, "erro, 24, 55, 1, 1, 999", "24", "55", "1", "200", "201"}, ", "},
      {"309", cnpj, "'2024-03-15 10:00:00'", "55", "1", "100", "null", "123456789012345", "",
       {cnpj, "123456789012345", "24", "55", "1", "100", "100"}, ","},
      {"311", cnpj, "'2024-03-15 10:00:00'", "55", "1", "100", "null", "12345678901234", "I06", {}, ""},
      {"313", "", "null", "55", "1", "100", "null", "Numeração pulada pelo ERP", "I01", {}, ""},
      {"315", cnpj, "null", "55", "1", "100", "null", "Numeração pulada pelo ERP", "I02", {}, ""},
      {"319", cnpj, "'2024-03-15 10:00:00'", "null", "1", "100", "null", "Numeração pulada pelo ERP", "I03", {}, ""},
      {"321", cnpj, "'2024-03-15 10:00:00'", "55", "null", "100", "null", "Numeração pulada pelo ERP", "I04", {}, ""},
      {"323", cnpj, "'2024-03-15 10:00:00'", "55", "1", "null", "null", "Numeração pulada pelo ERP", "I05", {}, ""},
  };
  for (const auto& c : casos) {
    Fila(c.numord, "3");
    erp->Sql("insert into dadosnotanfe (numord, cnpj, demi, mod, serie, nnf, nnffinal, justificativainutilizacao) "
             "values (" + c.numord + ", '" + c.cnpj + "', " + c.demi + ", " + c.mod + ", " + c.serie + ", " + c.nnf +
             ", " + c.nnffinal + ", '" + c.justificativa + "')");
  }
  Fila("325", "3");  // no dadosnotanfe row
  Inutilizar();
  std::vector<Esperado> esperados;
  for (const auto& c : casos)
    esperados.push_back({c.numord, c.codigo, c.parametros, "NFE.inutilizarnfe(\"" + cnpj + "\"" + c.separador + "\""});
  // "Y3" is the in-progress state expected while each voiding command ran. "Q" is the return state
  // expected for each refusal.
  Conferir(esperados, "Y3", logs.arquivos.arqLogInutilizacao, "Q");
  EXPECT_EQ(Codigo("325"), "I08");
  EXPECT_EQ(erp->Texto("select descricao from inconsistencianfe where numord = 323"),
            "Erro ao inutilizar NFe. Mensagem: Número nota fiscal eletrônica inválido");
  const std::string log = AnsiParaUtf8(teste::Ler(logs.arquivos.arqLogInutilizacao));
  EXPECT_NE(log.find(" ERRO] Numord: 323. Erro ao inutilizar NFe. Mensagem: Número da nota fiscal eletrônica inválido"),
            std::string::npos);
  EXPECT_NE(logs.memos.mInutilizacao.Linhas()[0].find("---------------------------INUTILIZAÇÃO NORMAL-----"),
            std::string::npos);
}

// A date column some driver hands over as text that is no date: the issue date is
// invalid, as a blank one, and nothing escapes.
TEST(ConferirDadosInutilizacao, DataIlegivelEhI02) {
  // Every field is filled with "1" except nnffinal, which holds an empty value. The only thing
  // that changes between the two checks is demi: unreadable text gives I02, and a real date gives
  // year "24".
  bd::Linha l;
  for (const char* c : {"cnpj", "mod", "serie", "nnf", "justificativainutilizacao"}) l.Definir(c, std::string("1"));
  l.Definir("nnffinal", bd::Linha::Valor{});
  l.Definir("demi", std::string("ontem"));
  auto r = fila::ConferirDadosInutilizacao(l, false);
  ASSERT_TRUE(std::holds_alternative<fila::RecusaInutilizacao>(r));
  EXPECT_EQ(std::get<fila::RecusaInutilizacao>(r).codigo, "I02");
  l.Definir("demi", std::string("2024-03-15 10:00:00"));
  r = fila::ConferirDadosInutilizacao(l, false);
  ASSERT_TRUE(std::holds_alternative<fila::DadosInutilizacao>(r));
  EXPECT_EQ(std::get<fila::DadosInutilizacao>(r).ano, "24");
}

TEST_P(Inutilizacao, ContingenciaEErroDoPasso) {
  // The SVC mode refuses voiding with return state L and code I10, and no command is run.
  Modo(fila::kModoSvc);  // unlike cancellation, SVC refuses
  Fila("401", "3");
  Inutilizar();
  EXPECT_TRUE(comandos.empty());
  EXPECT_EQ(Retorno("401"), "L");
  EXPECT_EQ(Codigo("401"), "I10");

  // What escapes a row ends the pass with a line in the voiding log; the rest waits.
  erp->Sql("delete from DadosModoEmissaoNFe");
  for (const char* n : {"403", "405"}) {
    Fila(n, "3");
    erp->Sql(std::string("insert into dadosnotanfe (numord, cnpj, demi, mod, serie, nnf, justificativainutilizacao) "
                         "values (") +
             n + ", '12345678000195', '2024-03-15 10:00:00', 55, 1, 10, 'Numeracao pulada pelo ERP')");
  }
  // The hook throws on the first dispatched command. Only 403's command is recorded, and 405 stays
  // in state "3". The log gets the error line and the memo's last line ends with the message.
  aoExecutar = [] { throw std::runtime_error("falha inesperada"); };
  Inutilizar();
  EXPECT_EQ(comandos.size(), 1u);
  EXPECT_EQ(erp->Texto("select situacaonfe from filanfe where numord = 405"), "3");
  EXPECT_NE(AnsiParaUtf8(teste::Ler(logs.arquivos.arqLogInutilizacao))
                .find("Erro ao tentar executar função \"inutilizarNFe\". Erro: falha inesperada"),
            std::string::npos);
  EXPECT_NE(logs.memos.mInutilizacao.Linhas().back().find(" Erro - falha inesperada"), std::string::npos);
}

// A row left in "X" or "Y" is named once, after a while without history.
TEST_P(LinhasParadas, AvisadasUmaVezDepoisDeUmTempo) {
  // The history timestamps below set each row's age: 501 and 505 were last touched 20 minutes ago,
  // and 503 one minute ago.
  Fila("501", "X");  // stopped 20 minutes ago
  Fila("503", "X");  // moving: history a minute ago
  Fila("505", "Y");
  // SQLite (engine 2) and PostgreSQL need different date arithmetic for the same offsets.
  const std::string antes = GetParam() == 2 ? "datetime(getdate(), '-20 minutes')" : "getdate() - interval '20 minutes'";
  const std::string agora = GetParam() == 2 ? "datetime(getdate(), '-1 minutes')" : "getdate() - interval '1 minutes'";
  for (const auto& [n, quando] : {std::pair{"501", antes}, std::pair{"503", agora}, std::pair{"505", antes}})
    erp->Sql(std::string("insert into historiconfe (dataprocessamento, numord, historico, usuario) values (") + quando +
             ", " + n + ", 'NFe selecionada', '1')");
  // Two passes of each processor show that a stalled row is reported only once, not once per pass.
  for (int vez = 0; vez < 2; ++vez) {
    Cancelar();
    Inutilizar();
  }
  const std::string can = AnsiParaUtf8(teste::Ler(logs.arquivos.arqLogCancelamento));
  const std::string inu = AnsiParaUtf8(teste::Ler(logs.arquivos.arqLogInutilizacao));
  auto vezes = [](const std::string& texto, const std::string& parte) {
    size_t n = 0;
    for (size_t p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(vezes(can, "Numord: 501. Tipo: S. Pedido de cancelamento interrompido"), 1u) << can;
  EXPECT_EQ(vezes(can, "Numord: 503"), 0u);
  EXPECT_EQ(vezes(inu, "Numord: 505. Tipo: S. Pedido de inutilização interrompido: a nota está em \"Y\""), 1u) << inu;
  // The response memo expects two notices, one each for 501 and 505; 503 is too recent to be
  // reported.
  EXPECT_EQ(vezes(logs.memos.mResp.Texto(), "interrompido"), 2u);
  EXPECT_EQ(erp->Contar("historiconfe", "numord = 501 and historico like 'Pedido de cancelamento interrompido%'"), 1);
  // The rows keep their state.
  EXPECT_EQ(erp->Texto("select situacaonfe from filanfe where numord = 501"), "X");
}

// Cancellation runs only on engine 2, while voiding and stalled rows run on engines 2 and 3.
INSTANTIATE_TEST_SUITE_P(Motores, Cancelamento, ::testing::Values(2), [](const auto& i) {
  return teste::NomeMotor(i.param);
});
INSTANTIATE_TEST_SUITE_P(Motores, Inutilizacao, ::testing::Values(2, 3), [](const auto& i) {
  return teste::NomeMotor(i.param);
});
INSTANTIATE_TEST_SUITE_P(Motores, LinhasParadas, ::testing::Values(2, 3), [](const auto& i) {
  return teste::NomeMotor(i.param);
});
