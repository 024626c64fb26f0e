// cancelarnfe, inutilizarnfe and cancelarinutilizarnfe: the cancellation event after a
// consultation of the key, the voiding of numbers, and the voiding of a resubmitted
// number that SEFAZ never authorized.
#include <filesystem>
#include <fstream>
#include <initializer_list>

#include "base/texto.hpp"
#include "command/despachante_interno.hpp"
#include "database/operacoes.hpp"
#include "nfe/motor/motor.hpp"
#include "nfe/sefaz/envio.hpp"
#include "registro/registro.hpp"

namespace zeb::cmd::interno {

namespace {

namespace fs = std::filesystem;

bool Em(int v, std::initializer_list<int> lista) {
  // Linear membership test; an empty list never matches.
  for (int x : lista)
    if (x == v) return true;
  return false;
}

// Case-sensitive, unlike Rejeicao and Duplicidade.
bool Contem(const std::string& texto, const char* parte) { return texto.find(parte) != std::string::npos; }

// "[" + cabecalho + "]" and its key=value lines, every line ended by CR LF.
std::string Secao(const std::string& cabecalho,
                  std::initializer_list<std::pair<const char*, std::string>> campos) {
  // Secao("X", {{"A", "1"}}) gives "[X]" CR LF "A=1" CR LF.
  std::string s = "[" + cabecalho + "]" + kCrLf;
  for (const auto& [chave, valor] : campos) s += std::string(chave) + "=" + valor + kCrLf;
  return s;
}

// A number parameter of the voiding commands; blanks around it are allowed.
int Inteiro(const std::string& texto) {
  const std::string t = Trim(texto);
  // At most nine digits keeps stoi within int range (999999999 fits). A sign such as "-1" or "+1"
  // is refused, as is any inner blank.
  if (!SoDigitos(t) || t.size() > 9) throw std::runtime_error("'" + t + "' não é um número inteiro válido");
  return std::stoi(t);
}

// A cancellation answer of the consultation: 101 and the statuses of a registered event;
// 151 (cancelled out of time) is a cancelled document as well.
constexpr std::initializer_list<int> kCancelada = {101, 135, 136, 151, 155};

// Keeps references to the engine, its consultation service and the cancellation memo. chave and
// arquivoEvento are filled during Cancelar and read by the private steps, so those steps run only
// after them.
class Cancelamento {
 public:
  explicit Cancelamento(Execucao& e)
      : x(e), motor(e.ctx.motor), cons(motor.WebServices.Consulta), tela(e.Cancelamento()) {}

  void Cancelar() {
    auto& cmd = x.cmd;
    // Documents left by an earlier row are dropped, so the cancellation works from the key alone.
    motor.NotasFiscais.Clear();
    FormaDoComando forma(motor);
    const std::string justificativa = cmd.Params(1);
    try {
      // An invalid key is this row's failure, not the cycle's.
      cons.NFeChave(cmd.Params(0));
      chave = cons.NFeChave();
      const std::string j = MinusculasPt(justificativa);
      // A key starting with "31", whose justification mentions extemporaneo (with or without the
      // accent, in any case), is sent with form 1. Any other key takes its form from its own
      // emission digit.
      forma.DaChave(chave, chave.rfind("31", 0) == 0 &&
                               (Contem(j, "extemporaneo") || Contem(j, "extemporâneo")));
      // A key SEFAZ has no record of (217) fails here too.
      if (!x.ConsultarSemDigest()) {
        FalhaDaConsulta();
        return;
      }
      const auto& prot = cons.protNFe();
      // A protocol found by the consultation is stored before the event is sent, so the
      // authorization is kept even if the cancellation fails.
      if (Trim(prot.nProt).size() > 2)
        bd::GravarProtocolo(x.ctx.banco, x.ctx.arqLog, x.ctx.numord, x.ctx.tiponfe, chave, prot.nProt, "0", "0",
                            ParaBanco(prot.dhRecbto), x.ctx.usuario);
      arquivoEvento = ArquivoEvento();
      // A status already listed as cancelled is finished from the consultation without sending a
      // new event.
      if (Em(cons.cStat(), kCancelada)) {
        JaCancelada();
        return;
      }
      EnviarEvento(justificativa);
    } catch (const std::exception& ex) {
      RepassarCertificadoIndisponivel(ex);
      x.Erro(tela, "Erro na consulta da chave para cancelamento.",
             std::string("Erro na consulta da chave para cancelamento. Mensagem: ") + ex.what(), "C08", "J");
    }
  }

 private:
  // Event folder (monthly by today) + "110111" + key + "01-procEventoNFe.xml".
  std::string ArquivoEvento() const {
    const auto& cfg = motor.Configuracoes();
    // The month folder follows today's date, not the event's. For key K the name is
    // "110111K01-procEventoNFe.xml".
    return (fs::path(nfe::PastaDeArquivos(cfg, cfg.Arquivos.PathEvento, nfe::DataHora::Agora())) /
            ("110111" + chave + "01-procEventoNFe.xml"))
        .string();
  }

  void FalhaDaConsulta() {
    const std::string m = "Erro ao cancelar NFe. Mensagem: " + cons.Msg();
    // The consultation's cStat becomes the error code, always with situation "P".
    x.Erro(tela, "Erro ao cancelar NFe.", m, ". " + cons.Msg(), std::to_string(cons.cStat()), "P");
  }

  void EnviarEvento(const std::string& justificativa) {
    auto& e = NovoEvento(x, chave, nfe::TpcnTpEvento::teCancelamento);
    const int uf = std::stoi(chave.substr(0, 2));
    // cOrgao is set to the key's state only for these five codes; any other state keeps the
    // event's default.
    if (Em(uf, {15, 21, 22, 24, 32})) e.cOrgao = uf;
    e.detEvento.xJust = justificativa;
    e.detEvento.nProt = cons.Protocolo();
    motor.AplicarConfiguracoes();
    // Lot id 1 matches the id NovoEvento gave the batch.
    motor.EnviarEvento(1);

    const auto& r = motor.EventoNFe.Evento[0].RetInfEvento;
    const std::string status = std::to_string(r.cStat);
    // Any status outside this set is recorded as C03/N straight away, without reading the lot's
    // answer.
    if (!Em(r.cStat, {135, 128, 573, 136, 155})) {
      x.Erro(tela, "Erro ao cancelar NFe.", "Erro ao cancelar NFe." + status + " " + r.xMotivo,
             ". Erro ao cancelar NFe. " + status + " " + r.xMotivo, "C03", "N");
      return;
    }
    try {
      const auto& lote = motor.WebServices.EnvEvento.EventoRetorno();
      x.cmd.SetResposta(Secao("CANCELAMENTO", {{"Versao", r.verAplic.empty() ? lote.verAplic : r.verAplic},
                                               {"TpAmb", r.tpAmb},
                                               {"CStat", status},
                                               {"XMotivo", r.xMotivo},
                                               {"ChNFe", r.chNFe.empty() ? chave : r.chNFe},
                                               {"DhRecbto", DataCurta(r.dhRegEvento)},
                                               {"NProt", r.nProt}}));
      // Only a registration status with a non-blank protocol is concluded. The file is the one the
      // engine named, or the computed event path when it gave none.
      if (Em(r.cStat, {135, 128, 136, 155}) && !Trim(r.nProt).empty()) {
        Concluir(r.nProt, r.dhRegEvento, r.NomeArquivo.empty() ? arquivoEvento : r.NomeArquivo);
        return;
      }
      // These answers may mean the event already exists, so the key is consulted again. A
      // cancelled status concludes the row; otherwise only an Atenção line is logged and shown,
      // and no error is registered.
      if (r.cStat == 573 || Contem(r.xMotivo, "Duplicidade de Evento") ||
          Contem(r.xMotivo, "ja esta cancelada na base de dados da SEFAZ") ||
          Contem(r.xMotivo, "Cancelamento para NF-e ja cancelada")) {
        // The event may be registered from an earlier attempt whose answer was lost.
        if (!x.ConsultarSemDigest()) FalhaDaConsulta();
        if (Em(cons.cStat(), kCancelada)) {
          JaCancelada();
        } else {
          const std::string t = ". Cancelamento não confirmado pela consulta após " + status + " (" +
                                std::to_string(cons.cStat()) + " " + cons.XMotivo() + ").";
          AnexarArquivoLog(x.ctx.arqLog, LinhaLog("Atenção", "Numord: " + x.ctx.numord + t));
          tela.Adicionar(LinhaLog("Atenção", "Numord: " + x.ctx.numord + t));
        }
        return;
      }
      // The remaining answers, including 128, 136 or 155 with a blank protocol, are recorded as
      // C07/J.
      x.Erro(tela, "Erro ao cancelar NFe.",
             (Rejeicao(r.xMotivo) ? "Erro ao cancelar NFe. Mensagem: " : "Erro ao cancelar NFe. Mensagem:") + r.xMotivo,
             ". Erro ao cancelar NFe. Mensagem: " + r.xMotivo, "C07", "J");
    } catch (const std::exception& ex) {
      RepassarCertificadoIndisponivel(ex);
      const std::string m = ex.what();
      // Communication failures are C06/J; any other exception while reading the answer is C04/P.
      if (Comunicacao(ex))
        x.Erro(tela, "Erro no webservice.", "Erro no webservice[2]. Mensagem: " + m, "C06", "J");
      else
        x.Erro(tela, "Erro ao cancelar NFe.", "Erro ao cancelar NFe. Mensagem: " + m, "C04", "P");
    }
  }

  // SEFAZ already holds the cancellation: it is recorded from the consultation's event.
  void JaCancelada() {
    const nfe::TProcEventoNFe* evento = nullptr;
    // The last cancellation event (110111 or 110112) with a positive status wins over earlier
    // ones.
    for (const auto& e : cons.procEventoNFe())
      if ((e.tpEvento == "110111" || e.tpEvento == "110112") && e.cStat > 0) evento = &e;
    const std::string protocolo = evento ? Trim(evento->nProt) : std::string();
    x.cmd.SetResposta(Secao("CANCELAMENTO", {{"Versao", cons.verAplic()},
                                             {"TpAmb", cons.TpAmb()},
                                             {"CStat", std::to_string(cons.cStat())},
                                             {"XMotivo", cons.XMotivo()},
                                             {"ChNFe", chave},
                                             {"DhRecbto", evento ? DataCurta(evento->dhRegEvento) : ""},
                                             {"NProt", protocolo}}));
    // Without an event protocol the row is recorded with the consultation's cStat and situation
    // "P".
    if (protocolo.empty()) {
      const std::string t = "Servidor SEFAZ ainda não processou o cancelamento, aguarde.";
      x.Erro(tela, t, t + " Mensagem: " + cons.Msg(), std::to_string(cons.cStat()), "P");
      return;
    }
    // The answer to our own event was lost: the event as SEFAZ keeps it is the file.
    std::error_code ec;
    // Writes the event kept by SEFAZ only when events are saved, its XML is non-empty and no file
    // exists yet. The error_code overloads mean a filesystem failure does not throw, and Concluir
    // receives the path whether or not a file was written.
    if (motor.Configuracoes().Arquivos.SalvarEvento && !evento->XML.empty() && !fs::exists(arquivoEvento, ec)) {
      fs::create_directories(fs::path(arquivoEvento).parent_path(), ec);
      std::ofstream(arquivoEvento, std::ios::binary) << evento->XML;
    }
    Concluir(protocolo, evento->dhRegEvento, arquivoEvento);
  }

  void Concluir(const std::string& protocolo, const std::string& data, const std::string& arquivo) {
    auto& ctx = x.ctx;
    // Protocol, queue status "8", e-mail flag and XML type 6 are written together. The screen line
    // shows Resposta, so callers set it before calling.
    x.Atomico([&] {
      bd::GravarProtocoloCancelamento(ctx.banco, ctx.arqLog, ctx.numord, ctx.tiponfe, protocolo, ParaBanco(data),
                                      ctx.usuario);
      registro::FinalizarFila(ctx.banco, "NFe cancelada com êxito", ctx.usuario, ctx.numord, ctx.tiponfe, x.lista,
                              ctx.arqLog, "8");
      bd::MarcarEmailEnviado(ctx.banco, ctx.arqLog, ctx.numord, ctx.usuario, "1");
      bd::GravarXmlBanco(ctx.banco, ctx.arqLog, 6, ctx.numord, ctx.usuario, chave, ctx.tiponfe, arquivo,
                         ctx.cfg.salvarXmlBd);
    });
    x.Tela(tela, ". " + x.cmd.Resposta());
  }

  Execucao& x;
  nfe::TMotorNFe& motor;
  nfe::TNFeConsulta& cons;
  Memo& tela;
  std::string chave, arquivoEvento;
};

// The voiding of parameters 1 to 6 (justification, year, model, series, first, last) of
// the CNPJ of parameter 0.
class Inutilizacao {
 public:
  // reenvio: the resubmission of cancelarinutilizarnfe (justification stored, no XML
  // stored, no recovery of an earlier voiding).
  Inutilizacao(Execucao& e, bool reenvio) : x(e), reenvio_(reenvio), tela(e.Inutilizacao()) {}

  void Inutilizar() {
    auto& ctx = x.ctx;
    auto& cmd = x.cmd;
    auto& motor = ctx.motor;
    auto& inu = motor.WebServices.Inutilizacao;
    try {
      // Parameters are parsed before the request, so a non-numeric one fails as I07/Q without
      // reaching SEFAZ.
      const int ano = Inteiro(cmd.Params(2)), modelo = Inteiro(cmd.Params(3)), serie = Inteiro(cmd.Params(4)),
                inicial = Inteiro(cmd.Params(5)), final_ = Inteiro(cmd.Params(6));
      motor.AplicarConfiguracoes();
      motor.WebServices.Inutiliza(cmd.Params(0), cmd.Params(1), final_, inicial, serie, modelo, ano);
      cmd.SetResposta(inu.Msg() + kCrLf + Secao("INUTILIZACAO", {{"Versao", inu.verAplic()},
                                                                 {"TpAmb", inu.TpAmb()},
                                                                 {"VerAplic", inu.verAplic()},
                                                                 {"CStat", std::to_string(inu.cStat())},
                                                                 {"XMotivo", inu.xMotivo()},
                                                                 {"CUF", std::to_string(inu.cUF())},
                                                                 {"DhRecbto", DataCurta(inu.dhRecbto())},
                                                                 {"NProt", inu.Protocolo()}}));
      // Justification is stored only on resubmission. The XML (type 5) is stored only on a plain
      // voiding with an ID, named by the ID without its first two characters.
      x.Atomico([&] {
        bd::GravarProtocoloInutilizacao(ctx.banco, ctx.arqLog, ctx.numord, ctx.tiponfe, inu.Protocolo(),
                                        ParaBanco(inu.dhRecbto()), ctx.usuario);
        if (reenvio_)
          bd::GravarJustificativaInutilizacao(ctx.banco, ctx.arqLog, ctx.numord, cmd.Params(1), ctx.usuario);
        registro::FinalizarFila(ctx.banco, "NFe inutilizada com êxito", ctx.usuario, ctx.numord, ctx.tiponfe,
                                x.lista, ctx.arqLog, "7");
        // The processed file where the engine saved it.
        if (!reenvio_ && !inu.ID().empty())
          bd::GravarXmlBanco(ctx.banco, ctx.arqLog, 5, ctx.numord, ctx.usuario, inu.ID().substr(2), ctx.tiponfe,
                             inu.NomeArquivo(), ctx.cfg.salvarXmlBd);
      });
      x.Tela(tela, ". " + cmd.Resposta());
    } catch (const std::exception& ex) {
      RepassarCertificadoIndisponivel(ex);
      const std::string e = ex.what();
      if (Comunicacao(ex)) {
        // Communication failures are I09/L, tagged [22] on resubmission and [5] otherwise.
        x.Erro(tela, "Erro no webservice.", std::string("Erro no webservice") + (reenvio_ ? "[22]" : "[5]") +
                                                ". Mensagem: " + e,
               "I09", "L");
        return;
      }
      // Recovery of an earlier voiding applies only to the plain command; the resubmission records
      // the error instead.
      if (!reenvio_ && JaInutilizada(e)) return;
      x.Erro(tela, "Erro ao inutilizar NFe.", "Erro ao inutilizar NFe. Mensagem: " + e, "I07", "Q");
    }
  }

 private:
  // The range was voided before: its protocol, from the answer or its "[nProt:" text,
  // ends the row as voided.
  bool JaInutilizada(const std::string& e) {
    if (!Contem(e, "Ja existe pedido de Inutilizacao") && !Contem(e, "Já existe pedido de Inutilização") &&
        !Contem(e, "ja esta inutilizada na Base de dados da SEFAZ"))
      return false;
    auto& ctx = x.ctx;
    const auto& inu = ctx.motor.WebServices.Inutilizacao;
    const size_t p = e.find("[nProt:");
    if (p == std::string::npos && inu.Protocolo().empty()) return false;
    // The engine's protocol is preferred. Otherwise the 15 characters after the 7-character
    // "[nProt:" are used, e.g. "[nProt:123456789012345]" gives "123456789012345", and non-digits
    // refuse the recovery.
    const std::string protocolo = !inu.Protocolo().empty() ? inu.Protocolo() : e.substr(p + 7, 15);
    if (!SoDigitos(protocolo)) return false;
    // Recovery stores the protocol and queue status "7" only: no justification and no XML.
    x.Atomico([&] {
      bd::GravarProtocoloInutilizacao(ctx.banco, ctx.arqLog, ctx.numord, ctx.tiponfe, protocolo,
                                      ParaBanco(inu.dhRecbto()), ctx.usuario);
      registro::FinalizarFila(ctx.banco, "NFe inutilizada com êxito", ctx.usuario, ctx.numord, ctx.tiponfe, x.lista,
                              ctx.arqLog, "7");
    });
    return true;
  }

  Execucao& x;
  bool reenvio_;
  Memo& tela;
};

}  // namespace

void CancelarNFe(Execucao& x) { Cancelamento(x).Cancelar(); }

void InutilizarNFe(Execucao& x) { Inutilizacao(x, false).Inutilizar(); }

// 0 CNPJ, 1 justification, 2 year, 3 model, 4 series, 5 first, 6 last, 7 the key of the
// resubmitted document. Its number is voided only when the consultation answered that
// SEFAZ has no record of that key (217); a consultation that failed voids nothing.
void CancelarInutilizarNFe(Execucao& x) {
  auto& ctx = x.ctx;
  auto& motor = ctx.motor;
  auto& cons = motor.WebServices.Consulta;
  FormaDoComando forma(motor);
  try {
    // Parameter 7 is the resubmitted key, and the emission form is always taken from its own
    // digit.
    cons.NFeChave(x.cmd.Params(7));
    forma.DaChave(cons.NFeChave(), false);
    const bool autorizadaOuCancelada = x.ConsultarSemDigest();
    const std::string protocolo = cons.Protocolo();
    // A consultation that failed for any reason other than 217 is recorded in the cancellation
    // memo with its cStat and situation "P", and nothing is voided.
    if (!autorizadaOuCancelada && cons.cStat() != 217) {
      x.Erro(x.Cancelamento(), "Erro ao cancelar NFe.", "Erro ao cancelar NFe. Mensagem: " + cons.Msg(),
             ". " + cons.Msg(), std::to_string(cons.cStat()), "P");
      return;
    }
    // A successful consultation, or a 15-character protocol, means the key is known. This is
    // written to history, the area log and the voiding memo as Atenção, not as an error.
    if (autorizadaOuCancelada || protocolo.size() == 15) {
      // SEFAZ knows the key: there is nothing to void.
      const std::string t = ". Nota conhecida pela SEFAZ (" + std::to_string(cons.cStat()) + " " + cons.XMotivo() +
                            ", protocolo " + protocolo + "): a numeração não foi inutilizada.";
      x.Historico(t.substr(2));
      AnexarArquivoLog(ctx.arqLog, LinhaLog("Atenção", "Numord: " + ctx.numord + t));
      x.Inutilizacao().Adicionar(LinhaLog("Atenção", "Numord: " + ctx.numord + t));
      return;
    }
  } catch (const std::exception& ex) {
    RepassarCertificadoIndisponivel(ex);
    // An exception during the consultation is recorded as C06/J in the cancellation memo and voids
    // nothing.
    x.Erro(x.Cancelamento(), "Erro ao cancelar NFe.", std::string("Erro ao cancelar NFe. Mensagem: ") + ex.what(),
           "C06", "J");
    return;
  }
  // The voiding runs while forma is still alive, so the key's emission form stays set until it
  // finishes.
  Inutilizacao(x, true).Inutilizar();
}

}  // namespace zeb::cmd::interno
