#include "queue/recuperacao.hpp"

#include <filesystem>

#include "base/log.hpp"
#include "base/parada.hpp"
#include "base/texto.hpp"
#include "command/despachante_interno.hpp"
#include "database/banco.hpp"
#include "database/comando.hpp"
#include "database/transacao.hpp"
#include "database/valores.hpp"
#include "nfe/motor/motor.hpp"
#include "nfe/sefaz/envio.hpp"
#include "nfe/sefaz/servicos.hpp"
#include "nfe/modelo/uf.hpp"
#include "queue/autorizador.hpp"
#include "queue/email_comum.hpp"
#include "queue/envio.hpp"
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

// Nothing written to the document's history for `minutos` (the claim and every step of a
// sending write there). When the history cannot be read, the queue age alone decides.
bool Parada(bd::Banco& banco, const std::string& numord, double minutos, const std::string& arqLog) {
  try {
    auto ultimo = LerUltimoHistorico(banco, numord);
    return !ultimo || ultimo->minutos > minutos;
  } catch (const std::exception& e) {
    AnexarArquivoLog(arqLog, "Erro ao tentar ler o histórico da nota " + numord + ". Script:" +
                                 banco.Sql().UltimoHistorico(numord) + ".Erro: " + bd::MensagemErro(e));
    return true;
  }
}

std::string ChaveGuardada(bd::Banco& banco, const std::string& tabela, const std::string& numord,
                          const std::string& arqLog) {
  const std::string sql = banco.Sql().BuscarCampoComplemento("chavedeacessonfe", tabela, numord);
  try {
    auto l = bd::PrimeiraLinha(banco, sql);
    return l ? Trim(l->Texto("chavedeacessonfe")) : "";
  } catch (const std::exception& e) {
    AnexarArquivoLog(arqLog, "Erro ao tentar ajustarFilanNfe. Script:" + sql + ".Erro: " + bd::MensagemErro(e));
    return "";
  }
}

void RecuperarInterrompidos(bd::Banco& banco, const std::string& arqLog, const ConsultarPendente& consultar) {
  using bd::Q;
  std::string sql = banco.Sql().SelecionarEnviosInterrompidos();
  try {
    for (const auto& linha : bd::TodasLinhas(banco, sql)) {
      InterromperSeParada();
      banco.ProcessarMensagens();
      std::string numord = Trim(linha.Texto("numord"));
      std::string tiponfe = Trim(linha.Texto("tiponfe"));
      if (!NumordValido(banco, numord, tiponfe, arqLog)) continue;
      if (!Parada(banco, numord, 2, arqLog)) continue;
      std::string tabela = bd::TabelaComplemento(Maiusculas(tiponfe));
      if (consultar) {
        const std::string chave = ChaveGuardada(banco, tabela, numord, arqLog);
        if (chave.size() == 44 && consultar(numord, tiponfe, chave) != SituacaoNaSefaz::NaoAutorizada) continue;
      }
      // Complement, return row and queue together: the ERP never sees a "C" whose row is
      // still queued, nor a deleted row without its outcome.
      bd::Atomicamente(banco, arqLog, numord, [&] {
        sql = "update " + tabela + " set situacaonfe = " + Q("C") + ", recibonfe = 0 where numord = " + numord;
        Tentar(banco, sql, "Erro ao tentar ajustar Complemento. Script:", arqLog);

        sql = "select numord from filaretornonfe where numord = " + numord;
        bool existe = false, selecionou = true;
        try {
          existe = bd::PrimeiraLinha(banco, sql).has_value();
        } catch (const std::exception& e) {
          selecionou = false;
          AnexarArquivoLog(arqLog,
                           "Erro ao tentar selecionar Filaretorno. Script:" + sql + ".Erro: " + bd::MensagemErro(e));
        }
        if (selecionou) {
          sql = existe ? "update filaretornonfe set situacaonfe = " + Q("C") + " where numord = " + numord
                       : banco.Sql().InserirFilaRetorno(numord, Maiusculas(tiponfe), "C");
          Tentar(banco, sql, "Erro ao tentar ajustar Filaretorno. Script:", arqLog);
        }
        sql = "delete from filanfe where numord = " + numord;
        Tentar(banco, sql, "Erro ao tentar excluirFilanNfe. Script:", arqLog);
      });
    }
  } catch (const std::exception& e) {
    AnexarArquivoLog(arqLog, "Erro ao tentar ajustarFilanNfe. Script:" + sql + ".Erro: " + bd::MensagemErro(e));
  }
}

void RecuperarRecibos(bd::Banco& banco, const std::string& arqLog) {
  std::string sql = banco.Sql().SelecionarRecibosSemProtocolo();
  try {
    for (const auto& linha : bd::TodasLinhas(banco, sql)) {
      InterromperSeParada();
      banco.ProcessarMensagens();
      std::string numord = Trim(linha.Texto("numord"));
      if (!NumordValido(banco, numord, "", arqLog)) continue;
      if (!Parada(banco, numord, 3, arqLog)) continue;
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

void RecuperarPendentes(bd::Banco& banco, const std::string& arqLog, const ConsultarPendente& consultar) {
  RecuperarInterrompidos(banco, arqLog, consultar);
  RecuperarRecibos(banco, arqLog);
}

void RecuperarPendentes(ContextoFila& ctx) {
  RecuperarPendentes(ctx.banco, ctx.logs.arquivos.arqLogGeral,
                     [&ctx](const std::string& numord, const std::string& tiponfe, const std::string& chave) {
                       return ConsultarPendenteNaSefaz(ctx, numord, tiponfe, chave);
                     });
}

SituacaoNaSefaz ConsultarPendenteNaSefaz(ContextoFila& ctx, const std::string& numord, const std::string& tiponfe,
                                         const std::string& chave) {
  if (!nfe::ValidarChaveAcesso(chave)) return SituacaoNaSefaz::NaoAutorizada;
  auto& motor = ctx.motor;
  const std::string arqLog = ctx.logs.arquivos.arqLogGeral;
  // The recovery takes rows of every branch: its outcome ends the row whatever its branch.
  cmd::ContextoComando cc{motor, ctx.banco, ctx.logs, ctx.cfg, ctx.danfe, numord, tiponfe, "1", "", arqLog};
  cc.relogio = ctx.relogio;
  cmd::TNFeCmd comando;
  cmd::interno::Execucao x(cc, comando);
  // The document as saved before it was sent: an authorized one gets its nfeProc.
  motor.NotasFiscais.Clear();
  std::error_code ec;
  const std::string arquivo = x.ArquivoNFe(chave);
  if (std::filesystem::is_regular_file(arquivo, ec)) {
    try {
      motor.NotasFiscais.LoadFromFile(arquivo);
    } catch (const std::exception&) {
      motor.NotasFiscais.Clear();
    }
  }
  auto& cons = motor.WebServices.Consulta;
  // The key's own authorizer (its state's, or the SVC one of its emission form), not the
  // one of whatever document the engine built last.
  cmd::interno::FormaDoComando forma(motor);
  forma.DaChave(chave, false);
  // Its authorizer did not answer in this cycle: asked again in the next.
  if (AutorizadorForaDoArNaChave(motor, "NfeConsultaProtocolo", chave)) return SituacaoNaSefaz::SemResposta;
  // The same limit per key as every other consultation: over it, the row waits.
  if (cmd::interno::ReservarConsulta(x, chave)) return SituacaoNaSefaz::SemResposta;
  try {
    cons.NFeChave(chave);
    x.ConsultarSemDigest();
  } catch (const std::exception& e) {
    AvisarAutorizadores(motor, ctx.logs, arqLog);
    ctx.logs.GravarLog(AreaLog::Geral, "Atenção",
                       "Numord: " + numord + ". Envio interrompido; a consulta da chave " + chave +
                           " na SEFAZ falhou (" + UmaLinha(e.what()) +
                           "). A nota fica em andamento e será consultada de novo no próximo ciclo.");
    return SituacaoNaSefaz::SemResposta;
  }
  AvisarAutorizadores(motor, ctx.logs, arqLog);
  // 656 says nothing of the document: the row waits for the hour to pass.
  if (cons.cStat() == 656) {
    cmd::interno::RegistrarConsumoIndevido(x, chave);
    return SituacaoNaSefaz::SemResposta;
  }
  // Denied while its answer was lost: the number is used up and the document can never be
  // authorized. The ERP gets the denial the sending would have recorded, not a "C" that
  // invites sending it again.
  if (nfe::CstatDenegada(cons.cStat())) {
    x.Erro(x.Criacao(), "Nota denegada.", "Nota denegada. Mensagem: " + cons.XMotivo(), std::to_string(cons.cStat()),
           "B");
    return SituacaoNaSefaz::Denegada;
  }
  if ((cons.cStat() != 100 && cons.cStat() != 150) || Trim(cons.Protocolo()).size() < 2)
    return SituacaoNaSefaz::NaoAutorizada;
  if (cons.DigestDivergente()) {
    cmd::interno::RegistrarChaveDeOutroDocumento(x, x.Criacao(), chave, "0", true);
    return SituacaoNaSefaz::OutroDocumento;
  }
  ctx.logs.GravarLog(AreaLog::Geral, "OK",
                     "Numord: " + numord + ". Envio interrompido; a SEFAZ já autorizou a chave " + chave +
                         " (protocolo " + cons.Protocolo() + "): autorização registrada.");
  cmd::interno::RegistrarConsultaAutorizada(x, chave, "0", "criacao", !Trim(ctx.cfg.localPdf).empty());
  return SituacaoNaSefaz::Autorizada;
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
