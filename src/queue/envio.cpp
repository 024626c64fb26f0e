#include "queue/envio.hpp"

#include <chrono>
#include <filesystem>
#include <optional>

#include "base/texto.hpp"
#include "registro/registro.hpp"
#include "database/banco.hpp"
#include "database/comando.hpp"
#include "database/operacoes.hpp"
#include "database/valores.hpp"
#include "nfe/motor/motor.hpp"
#include "nfe/sefaz/servicos.hpp"
#include "queue/selecao.hpp"

namespace zeb::fila {
namespace {

const std::string kUsuario = "1";

enum : int { kNormal = 33963, kSvc = 37277, kDpec = 33964, kEpec = 37499, kFsda = 33965 };

char FormaDesejada(int modo) {
  switch (modo) {
    case kNormal: return '1';
    case kDpec:
    case kEpec: return '4';
    case kFsda: return '5';
    case kSvc: return '6';
    default: return 0;
  }
}

struct Linha {
  std::string numord, tiponfe, sitanterior, filial;
};

class Envio {
 public:
  explicit Envio(ContextoFila& c)
      : c_(c),
        arqEnvio_(c.logs.arquivos.arqLogEnvio),
        arqDpec_(c.logs.arquivos.arqLogDpec),
        lista_(c.cfg.filial.empty() ? std::string() : FormatarListaFiliais(c.cfg.filial)) {}

  void Passar() {
    if (Monitor_FaixaCompartilhada()) {
      bd::AtualizarStatusFila(c_.banco, c_.logs.arquivos.arqLogGeral, lista_, c_.logs.memos.mCriacao, [this] {
        // A token out of reach is reported where a document needs it, not as a queue-status failure.
        try {
          return c_.motor.SSL.GetCertDataVenc();
        } catch (const nfe::ECertificadoIndisponivel&) {
          return std::chrono::system_clock::time_point::max();
        }
      });
    }
    std::string sql = MontarSelecaoFila(Processador::Envio, c_.banco.Sql(), c_.cfg.filial, c_.cfg.faixa);
    for (const auto& l : bd::TodasLinhas(c_.banco, sql)) {
      c_.banco.ProcessarMensagens();
      Linha r{Trim(l.Texto("numord")), Trim(l.Texto("tiponfe")), l.Texto("sitanterior"), Trim(l.Texto("filial"))};
      Tratar(r);
    }
  }

 private:
  bool Monitor_FaixaCompartilhada() const {
    return c_.cfg.faixa.empty() || c_.cfg.faixa.find('0') != std::string::npos;
  }

  Memo& mCriacao() { return c_.logs.memos.mCriacao; }

  void Recusar(const Linha& r, Memo& tela, const std::string& titulo, const std::string& mensagem,
               const std::string& textoLog, const std::string& codigo, const std::string& situacao,
               const std::string& arqLog) {
    registro::RegistrarErro(c_.banco, r.numord, tela, titulo, mensagem,
                       LinhaLog("ERRO", "Numord: " + r.numord + textoLog), codigo, situacao, arqLog, kUsuario,
                       lista_, r.tiponfe);
  }

  // Another instance serving the same rows may have taken or finished this one since the
  // selection: only a row still waiting is looked at.
  bool AindaNaFila(const Linha& r) {
    if (!bd::ValorNumerico(r.numord)) return true;  // the operations report it
    try {
      return bd::PrimeiraLinha(c_.banco, "select numord from filanfe where numord = " + r.numord +
                                             " and tiponfe = " + bd::Q(r.tiponfe) + " and situacaonfe = " + bd::Q("1"))
          .has_value();
    } catch (const std::exception&) {
      return true;
    }
  }

  void Tratar(const Linha& r) {
    if (!AindaNaFila(r)) return;
    bd::ModoEmissao modo = bd::BuscarModoEmissao(c_.banco, arqEnvio_, r.filial, r.numord, kUsuario);
    // A stored key of another emission form must not be sent in this one.
    std::string chave = Trim(bd::BuscarChaveAcesso(c_.banco, arqDpec_, r.numord, r.tiponfe, kUsuario));
    if (chave.size() == 44) {
      char k = chave[34], w = FormaDesejada(modo.modo);
      if (w && FormaConflita(k, w)) {
        std::string t = std::string(" Já existe chave com emissao ") + k + " tentando enviar na forma " + w;
        Recusar(r, mCriacao(), t, "Envio com erro. Já existe chave com emissao " + std::string(1, k) +
                                      " tentando enviar na forma " + std::string(1, w),
                t, "N12", "B", arqDpec_);
        return;
      }
    }
    if ((modo.modo == kNormal || modo.modo == kSvc || modo.modo == kDpec || modo.modo == kEpec) &&
        r.tiponfe == "S") {
      if (!bd::ValidarRegimeEspecial(c_.banco, arqEnvio_, r.numord)) {
        Recusar(r, mCriacao(),
                "Envio com rejeição Nota de Venda em regime especial com Nota de Transferência sem autorização",
                "Nota de Transferencia do Regime Especial não autorizada",
                ". Envio com rejeição Nota de Venda em regime especial com Nota de Transferência sem autorização", "N12",
                "B", arqEnvio_);
        return;
      }
      if (!bd::ValidarDevolucaoVenda(c_.banco, arqEnvio_, r.numord)) {
        Recusar(r, mCriacao(),
                "Envio com rejeição Nota de Devolução de Venda em regime especial com Nota de Devolução de "
                "Transferência sem autorização",
                "Nota devolução de vendas não emitida transferência para acobertar a venda",
                ". Envio com rejeição Nota de Devolução de Venda em regime especial com Nota de Devolução de "
                "Transferência sem autorização",
                "N12", "B", arqEnvio_);
        return;
      }
    }
    switch (modo.modo) {
      case kNormal:
        if (!ReciboEpecPresente(r, chave)) return;
        if (EncaminharContingencia(c_.banco, arqEnvio_, kUsuario, r.numord, r.tiponfe) == 0) return;
        bd::AtualizarTipoEmissao(c_.banco, arqEnvio_, r.numord, "1", kUsuario);
        PassoEnvio(r, modo.modo);
        break;
      case kSvc:
        if (!ReciboEpecPresente(r, chave)) return;
        bd::AtualizarTipoEmissao(c_.banco, arqEnvio_, r.numord,
                                 UsaSvcAn(nfe::UFParaCodigo(c_.motor.Configuracoes().WebServices.UF)) ? "6" : "7",
                                 kUsuario);
        PassoEnvio(r, modo.modo);
        break;
      case kDpec:
      case kEpec:
      case kFsda:
        // Their registration steps are not part of this version: the row waits untouched.
        c_.logs.GravarLog(AreaLog::Envio, "Atenção",
                          "Numord: " + r.numord + ". Filial em emissão " +
                              (modo.modo == kFsda ? std::string("FS-DA") : modo.modo == kDpec ? "DPEC" : "EPEC") +
                              ": nota mantida na fila (modo ainda não atendido por esta versão).");
        break;
      default:
        break;
    }
  }

  // A document already generated in EPEC/DPEC form (its stored key) needs its stored receipt.
  bool ReciboEpecPresente(const Linha& r, const std::string& chave) {
    if (chave.size() != 44 || chave[34] != '4') return true;
    std::string recibo = Trim(bd::BuscarReciboDpec(c_.banco, arqDpec_, r.numord, r.tiponfe, kUsuario));
    if (recibo.size() > 1) return true;
    const std::string t =
        "Erro ao recuperar recibo EPEC. Falha de comunicação verificar na SEFAZ se os serviços estão disponiveis.";
    Recusar(r, mCriacao(), t, "Erro ao recuperar recibo. ", ". " + t, "N12", "A", arqDpec_);
    return false;
  }

  // The data a resubmitted number needs to be voided; a missing one refuses the row.
  bool DadosDeInutilizacao(const Linha& r) {
    Memo& tela = c_.logs.memos.mInutilizacao;
    auto recusar = [&](const std::string& codigo, const std::string& textoLog, const std::string& textoBanco) {
      Recusar(r, tela, "Erro ao inutilizar NFe.", "Erro ao inutilizar NFe. Mensagem: " + textoBanco,
              ". Erro ao inutilizar NFe. Mensagem: " + textoLog, codigo, "Q", arqEnvio_);
      return false;
    };
    std::optional<bd::Linha> dados;
    if (bd::ValorNumerico(r.numord)) {
      try {
        dados = bd::PrimeiraLinha(c_.banco, "select cnpj, demi, mod, serie, nnf, nnffinal from dadosnotanfe where "
                                            "numord = " + r.numord);
      } catch (const std::exception& e) {
        c_.logs.GravarLog(AreaLog::Envio, "ERRO", "Numord: " + r.numord + ". " + bd::MensagemErro(e), Destino::Ambos);
      }
    }
    const std::string semDados = "Dados necessários para a inutilização não encontrados";
    if (!dados) return recusar("I08", semDados, semDados);
    struct Campo {
      const char* coluna;
      const char* codigo;
      const char* log;
      const char* banco;
    } campos[] = {
        {"cnpj", "I01", "CNPJ do Emitente inválido", "CNPJ do Emitente inválido"},
        {"demi", "I02", "Data de emissão da nota fiscal eletrônica inválida",
         "Data de emissão da nota fiscal eletrônica inválida"},
        {"mod", "I03", "Modelo da nota fiscal eletrônica inválido", "Modelo da nota fiscal eletrônica inválido"},
        {"serie", "I04", "Série da nota fiscal eletrônica inválida", "Série da nota fiscal eletrônica inválida"},
        {"nnf", "I05", "Número da nota fiscal eletrônica inválido", "Número nota fiscal eletrônica inválido"},
    };
    for (const auto& c : campos)
      if (dados->Nulo(c.coluna) || Trim(dados->Texto(c.coluna)).empty()) return recusar(c.codigo, c.log, c.banco);
    tela.Adicionar(LinhaLog("OK", "Dados recuperados: " + r.numord + ". Tipo: " + r.tiponfe));
    return true;
  }

  void PassoEnvio(const Linha& r, int modo) {
    if (mCriacao().Quantidade() > 1000) mCriacao().Limpar();
    enum class Variante { Novo, Resultado, Inutilizacao } variante;
    std::string marca, recibo;
    if (Trim(r.sitanterior) != "C") {
      std::string protocolo = bd::BuscarProtocolo(c_.banco, arqEnvio_, r.numord, r.tiponfe, kUsuario);
      if (Trim(protocolo) != "0") {
        // Refused only by the instance that holds the row: another one may have just
        // authorized it.
        if (!bd::ReivindicarFilaNFe(c_.banco, arqEnvio_, "2", "1", r.numord, lista_, r.tiponfe, kUsuario, "1")) return;
        Recusar(r, mCriacao(), "Erro ao enviar NFe.",
                "Erro ao enviar NFe. Mensagem: Nota já autorizada na sefaz. Protocolo: " + protocolo,
                ". Erro ao enviar NFe. Mensagem: Nota já autorizada na sefaz. Protocolo: " + protocolo, "N07", "B",
                arqEnvio_);
        return;
      }
      recibo = Trim(bd::BuscarRecibo(c_.banco, arqEnvio_, r.numord, r.tiponfe, kUsuario));
      variante = recibo != "0" ? Variante::Resultado : Variante::Novo;
      marca = recibo != "0" ? "5" : "4";
    } else if (!Trim(bd::BuscarFlagContingencia(c_.banco, arqEnvio_, r.numord, r.tiponfe, kUsuario)).empty()) {
      variante = Variante::Inutilizacao;
      marca = "3";
    } else {
      recibo = Trim(bd::BuscarRecibo(c_.banco, arqEnvio_, r.numord, r.tiponfe, kUsuario));
      variante = recibo != "0" ? Variante::Resultado : Variante::Novo;
      marca = recibo != "0" ? "2" : "1";
    }
    if (variante == Variante::Inutilizacao) {
      if (!DadosDeInutilizacao(r)) return;
      // The voiding command itself is not part of this version: the row waits untouched.
      c_.logs.GravarLog(AreaLog::Envio, "Atenção",
                        "Numord: " + r.numord +
                            ". Reenvio com inutilização da numeração: nota mantida na fila (ainda não atendido por "
                            "esta versão).");
      return;
    }

    // A certificate out of reach (token removed, wrong PIN) stops the cycle before the row is taken.
    c_.motor.SSL.ConferirCertificado();
    Memo& m = mCriacao();
    m.Adicionar(LinhaLog("OK", std::string("---------------------------") + (modo == kSvc ? "SVC" : "ENVIO NORMAL") +
                "--------------------"));
    m.Adicionar(LinhaLog("OK", "Nota selecionada para envio: " + r.numord + ". Tipo: " + r.tiponfe));
    // Taking the row is a claim: another instance serving the same rows may have taken it.
    if (!bd::ReivindicarFilaNFe(c_.banco, arqEnvio_, "2", "1", r.numord, lista_, r.tiponfe, kUsuario, "1")) {
      m.Adicionar(LinhaLog("Atenção", "Nota " + r.numord + " já foi tomada por outra instância."));
      return;
    }
    bd::InserirHistorico(c_.banco, arqEnvio_, kUsuario, r.numord, "NFe selecionada para envio com êxito[" + marca + "]");
    m.Adicionar(LinhaLog("OK", "Histórico gravado: " + r.numord + ". Tipo: " + r.tiponfe));
    m.Adicionar(LinhaLog("OK", "Filanfe atualizada: " + r.numord + ". Tipo: " + r.tiponfe));

    cmd::TNFeCmd comando;
    if (variante == Variante::Novo) {
      comando.SetComando("NFE.criarenviarnfe(" + std::to_string(c_.cfg.ambienteWs) + "," + r.numord + ")");
    } else {
      std::string chave = Trim(bd::BuscarChaveAcesso(c_.banco, arqEnvio_, r.numord, r.tiponfe, kUsuario));
      namespace fs = std::filesystem;
      std::string arquivo = chave + "-nfe.xml";
      fs::path xml = fs::path(c_.cfg.localNfe);
      if (c_.motor.Configuracoes().Arquivos.SepararPorMes && chave.size() == 44)
        xml /= "20" + chave.substr(2, 2) + chave.substr(4, 2);
      xml /= arquivo;
      std::string pasta = c_.pastaSalvar ? c_.pastaSalvar() : c_.motor.Configuracoes().Arquivos.PathSalvar;
      std::string copia = pasta.empty() ? std::string() : (fs::path(pasta) / arquivo).string();
      comando.SetComando("NFE.buscarprotocolonfe(" + xml.string() + "," + recibo + "," + copia + ")");
    }
    cmd::ContextoComando cc{c_.motor, c_.banco, c_.logs, c_.cfg, c_.danfe, r.numord, r.tiponfe, kUsuario,
                            c_.cfg.filial, arqEnvio_};
    c_.executar(cc, comando);
  }

  ContextoFila& c_;
  std::string arqEnvio_, arqDpec_, lista_;
};

}  // namespace

bool FormaConflita(char k, char w) {
  static const char* pares[] = {"14", "15", "16", "17", "45", "46", "47", "54", "56", "57",
                                "61", "64", "65", "71", "74", "75"};
  for (const char* p : pares)
    if (p[0] == k && p[1] == w) return true;
  return false;
}

int EncaminharContingencia(bd::Banco& banco, const std::string& arqLog, const std::string& usuario,
                           const std::string& numord, const std::string& tiponfe) {
  if (numord.empty() || tiponfe.empty()) {
    AnexarArquivoLog(arqLog, "Erro ao tentar atualizar registro na tabela [dadosnotanfe]. Erro: campo numOrd ou "
                             "tipoNFe vazios.");
    return 1;
  }
  const std::string tabela = bd::TabelaComplemento(tiponfe);
  const std::string sel = "select recibodpec from " + tabela + " where numord = " + numord +
                          " and ( not recibodpec is null and recibodpec <> " + bd::Q("") + ")";
  bool achou;
  try {
    if (!bd::ValorNumerico(numord)) throw std::runtime_error(bd::MensagemValorInvalido("numord", numord));
    achou = bd::PrimeiraLinha(banco, sel).has_value();
  } catch (const std::exception& e) {
    std::string msg = bd::MensagemErro(e);
    bd::InserirInconsistencia(banco, arqLog, usuario, numord, msg + " " + sel, "G22");
    bd::InserirHistorico(banco, arqLog, usuario, numord, msg + " " + sel);
    AnexarArquivoLog(arqLog, "Erro ao tentar buscar registro na tabela " + tabela + ". Script:" + sel + ".Erro: " + msg);
    return 1;
  }
  if (!achou) return 1;
  try {
    bd::Executar(banco, "update filanfe set situacaonfe = " + bd::Q("5") + " where numord = " + numord +
                            " and tipoNfe = " + bd::Q(tiponfe));
  } catch (const std::exception& e) {
    std::string msg = bd::MensagemErro(e);
    bd::InserirInconsistencia(banco, arqLog, usuario, numord, msg + " " + sel, "G23");
    bd::InserirHistorico(banco, arqLog, usuario, numord, msg + " " + sel);
    AnexarArquivoLog(arqLog, "Erro ao tentar atualizar registro na tabela [filanfe]. Script:" + sel + ".Erro: " + msg);
  }
  return 0;
}

void ProcessarFilaEnvio(ContextoFila& ctx) { Envio(ctx).Passar(); }

}  // namespace zeb::fila
