#include "queue/envio.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <thread>

#include "base/texto.hpp"
#include "registro/registro.hpp"
#include "database/banco.hpp"
#include "database/comando.hpp"
#include "database/consultas_chave.hpp"
#include "database/operacoes.hpp"
#include "database/valores.hpp"
#include "command/nfe_cmd.hpp"
#include "nfe/modelo/chave.hpp"
#include "nfe/motor/motor.hpp"
#include "nfe/sefaz/servicos.hpp"
#include "nfe/xml/xml_seguro.hpp"
#include "base/parada.hpp"
#include "queue/autorizador.hpp"
#include "queue/contingencia.hpp"
#include "queue/inutilizacao.hpp"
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
        lista_(ListaDoFiltro(c.cfg.filial)) {}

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
    PaginasFila paginas(Processador::Envio, c_.cfg.filial, c_.cfg.faixa, c_.linhasPorPagina);
    auto primeira = paginas.Proxima(c_.banco);
    if (!primeira) return;
    if (c_.exigirCertificado) ExigirCertificado(c_.motor);
    const size_t grau = c_.trabalhadores ? static_cast<size_t>(std::max(1, c_.cfg.envioParalelo)) : 1;
    if (grau > 1 && paginas.Total() > 1) return EmParalelo(paginas, std::move(*primeira), grau);
    for (auto l = std::move(primeira); l; l = paginas.Proxima(c_.banco)) {
      InterromperSeParada();
      c_.banco.ProcessarMensagens();
      const Linha r = DaSelecao(*l);
      if (!PularNumordInvalido(c_.banco, c_.logs, AreaLog::Envio, r.numord, r.tiponfe)) Tratar(r);
    }
  }

 private:
  static Linha DaSelecao(const bd::Linha& l) {
    return {Trim(l.Texto("numord")), Trim(l.Texto("tiponfe")), l.Texto("sitanterior"), Trim(l.Texto("filial"))};
  }

  // The rows handed out in their order to `grau` workers, each running the one-document
  // path on its own connections; the next page is read (on the connection of the worker
  // that needs it) when the one before is handed out. The claim in the preamble still
  // decides who sends a row. The first error that escapes a document stops the handing
  // out and, once the running documents end, goes on as it would from the one-by-one loop.
  void EmParalelo(PaginasFila& paginas, bd::Linha primeira, size_t grau) {
    // The XML library's process-wide set-up belongs to this thread, before any worker parses.
    nfe::InicializarLibXml();
    std::vector<ContextoFila*> contextos =
        c_.trabalhadores->Reservar(std::min<size_t>(grau, static_cast<size_t>(paginas.Total())));
    std::optional<bd::Linha> pendente = std::move(primeira);
    size_t entregues = 0;  // rows handed out, in order: the next one's position
    std::atomic<bool> parar{false};
    std::exception_ptr erro;
    std::mutex m;
    std::condition_variable fim, concluida;
    size_t ativos = contextos.size();
    // Positions handed out and not finished: the lowest tells how far every earlier
    // document is done.
    std::set<size_t> emCurso;
    // The next row to send and its position, skipping (and telling once) a row whose
    // numord names no document; false at the end. Under `m`.
    auto tomar = [&](bd::Banco& banco, Linha& r, size_t& i) {
      for (;;) {
        std::optional<bd::Linha> l = pendente ? std::exchange(pendente, std::nullopt) : paginas.Proxima(banco);
        if (!l) return false;
        r = DaSelecao(*l);
        if (PularNumordInvalido(c_.banco, c_.logs, AreaLog::Envio, r.numord, r.tiponfe)) continue;
        i = entregues++;
        emCurso.insert(i);
        return true;
      }
    };
    auto terminar = [&](size_t i) {
      std::lock_guard<std::mutex> g(m);
      emCurso.erase(i);
      concluida.notify_all();
    };
    std::vector<std::thread> threads;
    for (ContextoFila* ctx : contextos) {
      threads.emplace_back([&, ctx] {
        std::optional<size_t> atual;
        try {
          Envio envio(*ctx);
          for (;;) {
            Linha r;
            size_t i = 0;
            {
              std::lock_guard<std::mutex> g(m);
              if (parar || !tomar(ctx->banco, r, i)) break;
              atual = i;
            }
            InterromperSeParada();
            // A document that refers to others (their keys) is built once every row
            // before it is done, as when they are sent one after the other.
            if (envio.RefereOutras(r)) {
              std::unique_lock<std::mutex> g(m);
              concluida.wait(g, [&] { return *emCurso.begin() >= i || parar; });
            }
            if (!parar) {
              // The memo lines of one document stay together among the other workers'.
              GrupoLinhasMemo grupo;
              envio.Tratar(r);
            }
            terminar(i);
            atual.reset();
          }
        } catch (...) {
          {
            std::lock_guard<std::mutex> g(m);
            if (!erro) erro = std::current_exception();
            parar = true;
          }
          if (atual) terminar(*atual);
        }
        std::lock_guard<std::mutex> g(m);
        --ativos;
        fim.notify_all();
        concluida.notify_all();
      });
    }
    // The window stays responsive while the workers run.
    for (std::unique_lock<std::mutex> g(m); ativos > 0;) {
      g.unlock();
      c_.banco.ProcessarMensagens();
      g.lock();
      fim.wait_for(g, std::chrono::milliseconds(50), [&] { return ativos == 0; });
    }
    for (auto& t : threads) t.join();
    c_.trabalhadores->Liberar(erro != nullptr);
    if (erro) std::rethrow_exception(erro);
  }

  // The documents whose keys this one takes (its references), by their index on the
  // reference table: the rows of the reference statement that name an ERP document.
  static std::string ConsultaReferencias(const std::string& n) {
    return "select numordnfcomplementar, numordnfsaida, numordnfentra from referencianfcomplementar where "
           "numordnfcomplementar = " + n + " or numordnfsaida = " + n;
  }
  std::vector<std::string> Referenciadas(const std::string& n) {
    std::vector<std::string> r;
    for (const auto& l : bd::TodasLinhas(c_.banco, ConsultaReferencias(n))) {
      const bool complementar = Trim(l.Texto("numordnfcomplementar")) == n;
      for (const char* coluna : {"numordnfsaida", "numordnfentra"}) {
        const std::string v = Trim(l.Texto(coluna));
        if ((complementar || std::string(coluna) == "numordnfentra") && v != n && bd::ValorNumerico(v) &&
            std::find(r.begin(), r.end(), v) == r.end())
          r.push_back(v);
      }
    }
    return r;
  }

  // Whether the document takes keys of other documents; when that cannot be told, it is
  // taken as one that does.
  bool RefereOutras(const Linha& r) {
    if (!bd::ValorNumerico(r.numord)) return true;
    try {
      return bd::PrimeiraLinha(c_.banco, ConsultaReferencias(r.numord)).has_value();
    } catch (const std::exception&) {
      return true;
    }
  }

  // A document whose referenced documents are still to be sent or being sent (by another
  // instance, or later in this pass) and have no key yet would be built without their
  // keys and refused: it stays queued for a later cycle. Said once per document.
  bool ReferenciaNaFila(const Linha& r) {
    if (!bd::ValorNumerico(r.numord)) return false;
    const std::string& n = r.numord;
    std::string sql;
    std::optional<bd::Linha> l;
    try {
      const auto refs = Referenciadas(n);
      if (refs.empty()) return false;
      std::string lista;
      for (const auto& v : refs) lista += (lista.empty() ? "" : ", ") + v;
      auto semChave = [](const std::string& tabela) {
        return " and not exists (select 1 from " + tabela +
               " c where c.numord = q.numord and c.chavedeacessonfe like " + bd::Q("_%") + ")";
      };
      sql = "select q.numord from filanfe q where q.numord in (" + lista + ") and q.situacaonfe in (" + bd::Q("1") +
            ", " + bd::Q("2") + ")" + semChave("complementonfsaida") + semChave("complementonfentra");
      l = bd::PrimeiraLinha(c_.banco, sql);
    } catch (const std::exception& e) {
      AnexarArquivoLog(arqEnvio_, "Erro ao verificar notas referenciadas na fila. Script:" + sql + ".Erro: " +
                                      bd::MensagemErro(e));
      return false;  // built as before: a missing key then fails the document, it is not held
    }
    if (!l) return false;
    static std::mutex m;
    static std::set<std::string> avisados;
    bool novo;
    {
      std::lock_guard<std::mutex> g(m);
      if (avisados.size() > 10000) avisados.clear();
      novo = avisados.insert(n).second;
    }
    if (novo)
      c_.logs.GravarLog(AreaLog::Envio, "Atenção",
                        "Numord: " + n + ". Aguardando a nota referenciada " + Trim(l->Texto("numord")) +
                            ", ainda na fila de envio.");
    return true;
  }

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
    // Its authorizer did not answer in this cycle: the row waits, untouched, for the next.
    if ((modo.modo == kNormal || modo.modo == kSvc) && AutorizadorForaDoArNoModo(c_.motor, "NfeAutorizacao", modo.modo))
      return;
    if (modo.modo == kEpec && AutorizadorForaDoAr(c_.motor, "RecepcaoEvento", "AN")) return;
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
      case kFsda: {
        const std::string& arq = modo.modo == kFsda ? c_.logs.arquivos.arqLogFsda : arqDpec_;
        bd::AtualizarTipoEmissao(c_.banco, arq, r.numord, modo.modo == kFsda ? "5" : "4", kUsuario);
        bd::AtualizarJustificativaContingencia(c_.banco, arq, r.numord, modo.xjust, modo.dhcont, kUsuario);
        if (modo.modo == kFsda)
          PassoFsda(c_, r.numord, r.tiponfe);
        else
          PassoDpecEpec(c_, r.numord, r.tiponfe, modo.modo);
        break;
      }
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

  // A resubmitted document reissued in contingency: its number is voided, unless SEFAZ
  // knows the earlier key (the dispatcher consults it first).
  void InutilizarNumero(const Linha& r) {
    Memo& tela = c_.logs.memos.mInutilizacao;
    const LinhaFila linha{r.numord, r.tiponfe, r.filial};
    std::optional<bd::Linha> dados;
    try {
      dados = bd::PrimeiraLinha(c_.banco, "select cnpj, demi, mod, serie, nnf, nnffinal from dadosnotanfe where "
                                          "numord = " + r.numord);
    } catch (const std::exception& e) {
      c_.logs.GravarLog(AreaLog::Envio, "ERRO", "Numord: " + r.numord + ". " + bd::MensagemErro(e), Destino::Ambos);
    }
    const auto conferido = ConferirDadosInutilizacao(dados, false);
    if (const auto* recusa = std::get_if<RecusaInutilizacao>(&conferido)) {
      RecusarInutilizacao(c_, tela, arqEnvio_, lista_, linha, *recusa, "Q");
      return;
    }
    const auto& d = std::get<DadosInutilizacao>(conferido);
    tela.Adicionar(LinhaLog("OK", "Dados recuperados: " + r.numord + ". Tipo: " + r.tiponfe));
    const std::string chave = Trim(bd::BuscarChaveAcesso(c_.banco, arqEnvio_, r.numord, r.tiponfe, kUsuario));
    using cmd::ParametroCitado;
    cmd::TNFeCmd comando;
    comando.SetComando("NFE.cancelarinutilizarnfe(" + ParametroCitado(d.cnpj) +
                       ",Tempo de resposta da SEFAZ muito alto para a nota fiscal eletronica," +
                       ParametroCitado(d.ano) + "," + ParametroCitado(d.modelo) + "," + ParametroCitado(d.serie) + "," +
                       ParametroCitado(d.inicial) + "," + ParametroCitado(d.final_) + "," + ParametroCitado(chave) +
                       ",Nota fiscal eletronica gerada com dados incorretos)");
    Executar(r, comando);
  }

  void Executar(const Linha& r, cmd::TNFeCmd& comando) { ExecutarDaFila(c_, r.numord, r.tiponfe, arqEnvio_, comando); }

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
        // The refusal is recorded, but an outcome that records the authorization (or the
        // cancellation that followed it) stays: the document is authorized, not refused.
        const std::string atual = Trim(bd::BuscarSituacaoComplemento(c_.banco, arqEnvio_, r.numord, r.tiponfe, kUsuario));
        const std::string situacao = atual == "6" || atual == "8" || atual == "9" ? atual : "B";
        Recusar(r, mCriacao(), "Erro ao enviar NFe.",
                "Erro ao enviar NFe. Mensagem: Nota já autorizada na sefaz. Protocolo: " + protocolo,
                ". Erro ao enviar NFe. Mensagem: Nota já autorizada na sefaz. Protocolo: " + protocolo, "N07",
                situacao, arqEnvio_);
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
    if (variante == Variante::Novo && ReferenciaNaFila(r)) return;
    // After a 656 SEFAZ is not asked about the key for an hour, its receipt neither: the
    // row waits as it is.
    std::string chave;  // of a result fetch: held back by a 656, and the files it names
    if (variante == Variante::Resultado) {
      chave = Trim(bd::BuscarChaveAcesso(c_.banco, arqEnvio_, r.numord, r.tiponfe, kUsuario));
      if (nfe::ChaveComFormato(chave)) {
        const auto agora = c_.relogio ? c_.relogio() : std::chrono::system_clock::now();
        const auto p = bd::VerificarConsultaChave(c_.banco, arqEnvio_, r.numord, chave, agora);
        if (p.consumoIndevido) {
          LogarAdiamento(c_, AreaLog::Envio, r.numord, chave, p);
          return;
        }
      }
    }
    // A certificate out of reach (token removed, wrong PIN) stops the cycle before the row is taken.
    c_.motor.SSL.ConferirCertificado();
    if (!Preambular(c_.banco, mCriacao(), arqEnvio_, lista_, {r.numord, r.tiponfe, r.filial},
                    {modo == kSvc ? "SVC" : "ENVIO NORMAL", "envio", "NFe selecionada para envio com êxito[" + marca + "]",
                     "2", "1"}))
      return;
    if (variante == Variante::Inutilizacao) return InutilizarNumero(r);

    cmd::TNFeCmd comando;
    if (variante == Variante::Novo) {
      comando.SetComando("NFE.criarenviarnfe(" + std::to_string(c_.cfg.ambienteWs) + "," + r.numord + ")");
    } else {
      namespace fs = std::filesystem;
      std::string xml, copia;
      // The key names the files read and written: anything but 44 digits names none, and
      // the fetch fails as for a missing file.
      if (nfe::ChaveComFormato(chave)) {
        const std::string arquivo = chave + "-nfe.xml";
        fs::path p = fs::path(c_.cfg.localNfe);
        if (c_.motor.Configuracoes().Arquivos.SepararPorMes) p /= "20" + chave.substr(2, 2) + chave.substr(4, 2);
        xml = (p / arquivo).string();
        std::string pasta = c_.pastaSalvar ? c_.pastaSalvar() : c_.motor.Configuracoes().Arquivos.PathSalvar;
        if (!pasta.empty()) copia = (fs::path(pasta) / arquivo).string();
      }
      // Quoted: a folder with a comma or a parenthesis stays one parameter.
      comando.SetComando("NFE.buscarprotocolonfe(" + cmd::ParametroCitado(xml) + "," + cmd::ParametroCitado(recibo) +
                         "," + cmd::ParametroCitado(copia) + ")");
    }
    Executar(r, comando);
  }

  ContextoFila& c_;
  std::string arqEnvio_, arqDpec_, lista_;
};

}  // namespace

void LogarAdiamento(ContextoFila& ctx, AreaLog area, const std::string& numord, const std::string& chave,
                    const bd::PermissaoConsulta& p) {
  static std::mutex m;
  static std::map<std::string, bd::Instante> registrados;
  {
    std::lock_guard<std::mutex> g(m);
    if (registrados.size() > 10000) registrados.clear();
    auto [it, novo] = registrados.try_emplace(chave, p.proxima);
    if (!novo && it->second == p.proxima) return;
    it->second = p.proxima;
  }
  ctx.logs.GravarLog(area, "Atenção", "Numord: " + numord + ". " + bd::MensagemConsultaAdiada(chave, p));
}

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

void ExecutarDaFila(ContextoFila& ctx, const std::string& numord, const std::string& tiponfe,
                    const std::string& arqLog, cmd::TNFeCmd& comando) {
  cmd::ContextoComando cc{ctx.motor, ctx.banco, ctx.logs, ctx.cfg, ctx.danfe, numord, tiponfe, kUsuario,
                          ctx.cfg.filial, arqLog, ctx.relogio};
  ctx.executar(cc, comando);
  AvisarAutorizadores(ctx.motor, ctx.logs, arqLog);
}

}  // namespace zeb::fila
