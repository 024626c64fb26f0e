#pragma once
// An instance of the real zebnfe for the end-to-end tests: the ERP with the example
// documents, the SEFAZ simulator for their issuer, the official schemas in the instance
// folder and its INI; one processing cycle run as the service would.
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/texto.hpp"
#include "configuracao/configuracao.hpp"
#include "tests/builder/documentos_teste.hpp"
#include "tests/support/processo.hpp"
#include "tests/support/simulador.hpp"

namespace teste {

struct Instancia {
  // arquivosExtras and geralExtras: more lines of the [Arquivo] and [Geral] sections,
  // each ended by CR LF; "{pasta}" in them stands for the instance folder.
  Instancia(int tipoBd, bool sincrono, const std::string& arquivosExtras = "", std::vector<std::string> opcoesSim = {},
            const std::string& geralExtras = "")
      : erp(std::make_unique<ErpComDocumentos>(tipoBd)), sincrono_(sincrono) {
    opcoesSim.insert(opcoesSim.begin(), {"--cnpj", "12345678000195"});
    sim = std::make_unique<Simulador>(opcoesSim);
    pasta = erp->erp.pasta.Caminho();
    arquivosExtras_ = zeb::SubstituirTodos(arquivosExtras, "{pasta}", pasta);
    geralExtras_ = zeb::SubstituirTodos(geralExtras, "{pasta}", pasta);
    std::filesystem::copy(PastaSchemasOficiais(), pasta + "/Schemas",
                          std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(pasta + "/NFe");
    GravarIni(sim->Senha());
  }

  // m.ini with this password for the simulator's client certificate.
  void GravarIni(const std::string& senhaCertificado) {
    const auto& p = erp->erp.params;
    Gravar(pasta + "/m.ini",
           "[Banco de Dados]\r\nTipo=" + std::to_string(p.tipoBd) + "\r\nServidor=" + p.hostBd + "\r\nDataBase=" +
               p.nomeBd + "\r\nUsuario=" + p.usuarioBd + "\r\nSenha=" + zeb::CodificarSenha(p.senhaBd) +
               "\r\n[Certificado]\r\nSenha=" + zeb::CodificarSenha(senhaCertificado) + "\r\nCaminho=" + sim->PFX() +
               "\r\nSSLLib=1\r\nCryptLib=1\r\nHttpLib=3\r\nXmlSignLib=4\r\n[Geral]\r\nFilial=01\r\n" +
               geralExtras_ + "[Arquivo]\r\nPastaMensal=1\r\nPathNFe=" + pasta + "/NFe\r\n" + arquivosExtras_ +
               "[WebService]\r\nUF=SP\r\nAmbiente=2\r\nSincrono=" + (sincrono_ ? "1" : "0") +
               "\r\nTimeout=1001\r\nIntervalo=1001\r\nTentativa=3\r\nArquivoServicos=" + sim->Tabela() +
               "\r\nArquivoCA=" + sim->CA() + "\r\n");
  }

  // A document waiting to be sent, without any earlier outcome (`novo`) or keeping the
  // complement row of an earlier one.
  void Enfileirar(const std::string& numord, bool novo = true) {
    erp->Sql("insert into filanfe (numord, tiponfe, filial, situacaonfe, sitanterior, dataprocessamentonfe) values (" +
             numord + ", 'S', '01', '1', '', getdate())");
    if (!novo) return;
    erp->Sql("delete from complementonfsaida where numord = " + numord);
    erp->Sql("insert into complementonfsaida (numord, situacaonfe, numeroprotocolo, recibonfe) values (" + numord +
             ", '1', 0, 0)");
  }
  // A copy of the example document `origem` under a new numord and invoice number, queued.
  void Copiar(const std::string& origem, long numord, long nnf) {
    const std::string n = std::to_string(numord);
    for (const auto& [tabela, coluna] : std::vector<std::pair<std::string, std::string>>{
             {"dadosnotanfe", "numord"}, {"dadosnotatributos", "numord"}, {"dadositemnfe", "numord"},
             {"dadositemtributos", "numord"}, {"dadosautorizacaoxml", "numord"}, {"dadospagamentonfe", "numord"},
             {"referencianfcomplementar", "numordnfcomplementar"}}) {
      erp->Sql("create temporary table copia as select * from " + tabela + " where " + coluna + " = " + origem);
      erp->Sql("update copia set " + coluna + " = " + n);
      if (tabela == "dadosnotanfe") erp->Sql("update copia set nnf = " + std::to_string(nnf));
      erp->Sql("insert into " + tabela + " select * from copia");
      erp->Sql("drop table copia");
    }
    Enfileirar(n);
  }
  // zebnfe --ciclo-unico; its output in saida.txt.
  int Ciclo() {
    return Executar(std::string(ZEBNFE_BINARY_DIR) + "/zebnfe --config " + pasta + "/m.ini --ciclo-unico > " + pasta +
                    "/saida.txt 2>&1",
                    nullptr);
  }
  std::string Texto(const std::string& sql) { return erp->erp.Texto(sql); }

  std::unique_ptr<ErpComDocumentos> erp;
  std::unique_ptr<Simulador> sim;
  std::string pasta;

 private:
  bool sincrono_;
  std::string arquivosExtras_, geralExtras_;
};

}  // namespace teste
