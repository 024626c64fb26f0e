/*
 * Each test builds one of these fixtures. The constructor loads the example SQL and the
 * municipality files into the ERP folder, connects, and gives every issuer row the simulator's
 * CNPJ. It then points the engine at the simulator's service table, CA and PFX. Enfileirar puts a
 * row in the state the sending processor leaves it. Executar wraps that with a command string and
 * a context from Contexto. The remaining helpers read the outcome back from filaretornonfe,
 * complementonfsaida, inconsistencianfe and historiconfe.
 */
#pragma once
// The dispatcher's test scenario: an ERP database with the example documents (issuer
// aligned with the simulator's certificate), an engine pointed at the SEFAZ simulator,
// and the dispatcher's context for one queued row.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "builder/funcoes.hpp"
#include "command/despachante.hpp"
#include "configuracao/configuracao.hpp"
#include "danfe/danfe_pdf.hpp"
#include "nfe/motor/motor.hpp"
#include "tests/builder/documentos_teste.hpp"
#include "tests/database/banco_teste.hpp"
#include "tests/support/schemas.hpp"
#include "tests/support/simulador.hpp"

namespace teste {

struct Cenario {
  // tipoBd selects the ERP database engine: 2 by default, and the tests pass 3 for the PostgreSQL
  // run.
  explicit Cenario(std::vector<std::string> opcoesSimulador = {}, int tipoBd = 2)
      : sim(std::move(opcoesSimulador)), erp(tipoBd) {
    teste::ExecutarScript(erp, teste::Ler(std::string(ZEBNFE_SOURCE_DIR) + "/data/documentos-exemplo-sqlite.sql"));
    zeb::builder::GravarArquivosMunicipios(teste::PastaShared() + "/ibge-municipios.tsv",
                                           erp.pasta.Caminho("MunIBGE"));
    // The script and municipality files are written before the connection opens; a failed
    // connection aborts the fixture with the database log in the message.
    if (!erp.Conectar()) throw std::runtime_error("conexão: " + erp.Log());
    // Every row of dadosnotanfe gets the simulator's CNPJ, so the issuer matches the certificate
    // the engine signs with.
    erp.Sql("update dadosnotanfe set cnpj = '" + kCnpjSimulador + "'");
    auto& c = motor.Configuracoes();
    c.Geral.DefinirSSLLib(zeb::nfe::TSSLLib::libOpenSSL);
    c.PathSchemas = teste::PastaSchemasOficiais();
    c.WebServices.ArquivoServicos = sim.Tabela();
    c.WebServices.ArquivoCA = sim.CA();
    c.WebServices.UF = "SP";
    c.WebServices.Ambiente = zeb::nfe::TTipoAmbiente::taHomologacao;
    // A single attempt lets a failure path such as the simulated timeout end after one try.
    c.WebServices.Tentativas = 1;
    c.WebServices.TimeOut = 4000;  // room for a loaded machine or the sanitizer build
    c.Certificados.ArquivoPFX = sim.PFX();
    c.Certificados.Senha = sim.Senha();
    c.Arquivos.Salvar = true;
    c.Arquivos.PathSalvar = erp.pasta.Caminho("xml");
    c.Arquivos.PathNFe = erp.pasta.Caminho("nfe");
    c.Arquivos.SepararPorMes = true;
    // The settings above only take effect once applied; Cancelamentos changes more of them and
    // applies again.
    motor.AplicarConfiguracoes();
    // A no-op wait makes repeated receipt queries run back to back instead of pausing between
    // them.
    motor.WebServices.Retorno.Aguardar = [](int) {};
    cfg.arqIni = erp.pasta.Caminho("zebnfe.ini");
    // Synchronous by default; tests set it to false to go through the receipt query.
    cfg.sincrono = true;
  }

  // Queues numord as the sending processor leaves it: row "2", complement "2".
  void Enfileirar(const std::string& numord) {
    // Deleting first leaves exactly one queue row even when the same numord is queued again.
    erp.Sql("delete from filanfe where numord = " + numord);
    erp.Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior) values (" + numord +
            ", 'S', '01', '2', '1')");
    // The complement row is inserted when absent and otherwise forced back to "2", so an earlier
    // authorization's state does not carry over.
    if (erp.Contar("complementonfsaida", "numord = " + numord) == 0)
      erp.Sql("insert into complementonfsaida (numord, situacaonfe) values (" + numord + ", '2')");
    else
      erp.Sql("update complementonfsaida set situacaonfe = '2' where numord = " + numord);
  }

  // Queues numord and runs "NFE." + metodo + "(" + parametros + ")" for it; the
  // parameters default to the environment and numord.
  zeb::cmd::TNFeCmd Executar(const std::string& numord, const std::string& metodo = "criarenviarnfe",
                             const std::string& parametros = "") {
    Enfileirar(numord);
    zeb::cmd::TNFeCmd cmd;
    // With no parameters, Executar("1002") builds "NFE.criarenviarnfe(2,1002)".
    cmd.SetComando("NFE." + metodo + "(" + (parametros.empty() ? "2," + numord : parametros) + ")");
    zeb::cmd::ContextoComando ctx = Contexto(numord);
    zeb::cmd::ExecutarComando(ctx, cmd);
    return cmd;
  }

  zeb::cmd::ContextoComando Contexto(const std::string& numord) {
    // The context refers to this fixture's engine, database, logs and configuration, so it must
    // not outlive the Cenario.
    zeb::cmd::ContextoComando ctx{motor, erp.banco, logs, cfg};
    ctx.numord = numord;
    ctx.tiponfe = "S";
    ctx.arqLog = erp.pasta.Caminho("envio.txt");
    ctx.danfe = danfe;
    ctx.relogio = relogio;
    return ctx;
  }

  std::string Retorno(const std::string& numord) {
    // The tests compare this against "<sem linha>" when no return row exists.
    return erp.Texto("select situacaonfe from filaretornonfe where numord = " + numord);
  }
  std::string Complemento(const std::string& numord, const std::string& coluna) {
    return erp.Texto("select " + coluna + " from complementonfsaida where numord = " + numord);
  }
  std::string Inconsistencia(const std::string& numord) {
    return erp.Texto("select codmensagem from inconsistencianfe where numord = " + numord);
  }
  std::string Descricao(const std::string& numord) {
    return erp.Texto("select descricao from inconsistencianfe where numord = " + numord);
  }
  bool Historico(const std::string& numord, const std::string& texto) {
    return erp.Contar("historiconfe", "numord = " + numord + " and historico like '" + texto + "%'") > 0;
  }
  std::string Arquivo(const std::string& numord) {
    // The path is built from the access key stored for numord, so it is only meaningful after the
    // key has been recorded.
    return motor.Configuracoes().Arquivos.PathSalvar + "/" + Complemento(numord, "chavedeacessonfe") + "-nfe.xml";
  }

  teste::Simulador sim;
  teste::BancoErp erp;
  zeb::nfe::TMotorNFe motor;
  zeb::Logs logs;
  zeb::Configuracao cfg;
  // Not owned: tests point it at a DANFE object that lives in the test body.
  zeb::danfe::TNFeDANFEPdf* danfe = nullptr;
  // The clock of the consultation limit (empty: the system clock).
  std::function<std::chrono::system_clock::time_point()> relogio;
};

}  // namespace teste
