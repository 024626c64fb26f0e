#include "queue/recuperacao.hpp"

#include "base/log.hpp"
#include "base/texto.hpp"
#include "database/banco.hpp"
#include "database/comando.hpp"
#include "database/valores.hpp"
#include "nfe/sefaz/servicos.hpp"
#include "queue/selecao.hpp"

namespace zeb::fila {
namespace {

// A statement of the recovery, guarded by itself: the failure is one line in the log.
bool Tentar(bd::Banco& banco, const std::string& sql, const std::string& prefixo, const std::string& arqLog) {
  try {
    bd::Executar(banco, sql);
    return true;
  } catch (const std::exception& e) {
    AnexarArquivoLog(arqLog, prefixo + sql + ".Erro: " + bd::MensagemErro(e));
    return false;
  }
}

// numord comes from the database; only a number goes back into a statement. A row
// without one is told once, not every cycle.
bool NumordValido(bd::Banco& banco, const std::string& numord, const std::string& tiponfe, const std::string& arqLog) {
  if (NumordProcessavel(numord)) return true;
  const std::string aviso = AvisoNumordInvalido(banco, numord, tiponfe);
  if (!aviso.empty()) AnexarArquivoLog(arqLog, aviso);
  return false;
}

void RecuperarInterrompidos(bd::Banco& banco, const std::string& arqLog) {
  using bd::Q;
  std::string sql = banco.Sql().SelecionarEnviosInterrompidos();
  try {
    for (const auto& linha : bd::TodasLinhas(banco, sql)) {
      banco.ProcessarMensagens();
      std::string numord = Trim(linha.Texto("numord"));
      std::string tiponfe = Trim(linha.Texto("tiponfe"));
      if (!NumordValido(banco, numord, tiponfe, arqLog)) continue;
      std::string tabela = bd::TabelaComplemento(Maiusculas(tiponfe));
      sql = "update " + tabela + " set situacaonfe = " + Q("C") + ", recibonfe = 0 where numord = " + numord;
      Tentar(banco, sql, "Erro ao tentar ajustar Complemento. Script:", arqLog);

      sql = "select numord from filaretornonfe where numord = " + numord;
      bool existe = false, selecionou = true;
      try {
        existe = bd::PrimeiraLinha(banco, sql).has_value();
      } catch (const std::exception& e) {
        selecionou = false;
        AnexarArquivoLog(arqLog, "Erro ao tentar selecionar Filaretorno. Script:" + sql + ".Erro: " + bd::MensagemErro(e));
      }
      if (selecionou) {
        sql = existe ? "update filaretornonfe set situacaonfe = " + Q("C") + " where numord = " + numord
                     : banco.Sql().InserirFilaRetorno(numord, Maiusculas(tiponfe), "C");
        Tentar(banco, sql, "Erro ao tentar ajustar Filaretorno. Script:", arqLog);
      }
      sql = "delete from filanfe where numord = " + numord;
      Tentar(banco, sql, "Erro ao tentar excluirFilanNfe. Script:", arqLog);
    }
  } catch (const std::exception& e) {
    AnexarArquivoLog(arqLog, "Erro ao tentar ajustarFilanNfe. Script:" + sql + ".Erro: " + bd::MensagemErro(e));
  }
}

void RecuperarRecibos(bd::Banco& banco, const std::string& arqLog) {
  std::string sql = banco.Sql().SelecionarRecibosSemProtocolo();
  try {
    for (const auto& linha : bd::TodasLinhas(banco, sql)) {
      banco.ProcessarMensagens();
      std::string numord = Trim(linha.Texto("numord"));
      if (!NumordValido(banco, numord, "", arqLog)) continue;
      Tentar(banco, "update filanfe set situacaonfe = sitanterior where numord = " + numord,
             "Erro ao tentar ajustar fila. Script:", arqLog);
    }
  } catch (const std::exception& e) {
    AnexarArquivoLog(arqLog, "Erro ao tentar ajustarFilanNfe. Script:" + sql + ".Erro: " + bd::MensagemErro(e));
  }
}

// The ERP's code of the emission form asked about; 0 leaves the form as it is.
int FormaDaMudanca(long long tipomudanca, int cUF) {
  switch (tipomudanca) {
    case 37904: case 37911: case 37914:
      return 4;  // teDPEC
    case 37905: case 37907: case 37915:
      return UsaSvcAn(cUF) ? 6 : 7;  // teSVCAN / teSVCRS
    case 37908: case 37910: case 37918:
      return 1;  // teNormal
    default:
      return 0;
  }
}

}  // namespace

void RecuperarPendentes(bd::Banco& banco, const std::string& arqLog) {
  RecuperarInterrompidos(banco, arqLog);
  RecuperarRecibos(banco, arqLog);
}

void ProcessarSolicitacoesStatus(bd::Banco& banco, nfe::Configuracoes& motor, const std::string& arqLog,
                                 const std::string& filial, int ambienteWs, const ConsultarStatusServico& consultar) {
  std::string sql = "select id, filial, tipomudanca from consultastatusservicosefaz where dataretorno is null and uf = " +
                    bd::Q(motor.WebServices.UF);
  if (!filial.empty()) sql += " and filial in " + FormatarListaFiliais(filial);
  const int formaSalva = motor.Geral.FormaEmissao;
  try {
    auto linhas = bd::TodasLinhas(banco, sql);
    const int cUF = nfe::UFParaCodigo(motor.WebServices.UF);
    for (const auto& linha : linhas) {
      banco.ProcessarMensagens();
      std::string id = Trim(linha.Texto("id"));
      if (!bd::ValorNumerico(id)) throw std::runtime_error(bd::MensagemValorInvalido("id", id));
      if (int forma = FormaDaMudanca(linha.Inteiro("tipomudanca"), cUF)) motor.Geral.FormaEmissao = forma;
      sql = banco.Sql().AtualizarConsultaStatus("000", "Consultando Status", id);
      Tentar(banco, sql, "Erro ao tentar ajustar Consulta Status SEFAZ. Script:", arqLog);
      motor.WebServices.Ambiente = nfe::StrToTpAmb(std::to_string(ambienteWs));
      RespostaStatus r = consultar();
      sql = banco.Sql().AtualizarConsultaStatus(std::to_string(r.cStat), r.xMotivo, id);
      Tentar(banco, sql, "Erro ao tentar ajustar Consulta Status SEFAZ. Script:", arqLog);
    }
  } catch (const std::exception& e) {
    AnexarArquivoLog(arqLog, "Erro ao tentar consultar status SEFAZ. Script:" + sql + ".Erro: " + bd::MensagemErro(e));
  }
  motor.Geral.FormaEmissao = formaSalva;
}

}  // namespace zeb::fila
