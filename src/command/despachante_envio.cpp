// criarenviarnfe, contingencianfe and buscarprotocolonfe: sending, the receipt query and
// the processing of the protocols received.
#include <algorithm>
#include <filesystem>

#include "base/texto.hpp"
#include "command/despachante_interno.hpp"
#include "registro/registro.hpp"
#include "database/consultas_chave.hpp"
#include "database/operacoes.hpp"
#include "nfe/sefaz/envio.hpp"
#include "nfe/motor/motor.hpp"

namespace zeb::cmd::interno {

namespace {

namespace fs = std::filesystem;

// Criar and Contingencia both build, send and query a new document and differ in screen memo,
// error codes and situations. Buscar starts from a document file and a receipt already held, and
// only runs the query.
enum class Modo { Criar, Contingencia, Buscar };

// Holds the state of one command run, filled step by step and read by the recording steps: the
// key, XML path, receipt, protocol and batch. It keeps references to the Execucao and its screen
// memo, so it must not outlive them.
struct Envio {
  Execucao& x;
  Modo modo;
  Memo& tela;
  std::string chave, arquivo, recibo, protocolo, lote;
  // pdf asks for a DANFE of the outcome and is passed on to Reconsultar; pdfGerado keeps the DANFE
  // from being generated twice in one run when several protocols authorize.
  bool pdf = false;
  bool pdfGerado = false;

  // The screen memo is chosen once here, and every message of the run goes to it.
  Envio(Execucao& e, Modo m)
      : x(e), modo(m), tela(m == Modo::Contingencia ? e.Contingencia() : e.Criacao()) {}

  bool Cont() const { return modo == Modo::Contingencia; }
  // The situation recorded by x.Erro for failures that are not communication failures: "G" in
  // contingency, "B" in the other two modes.
  const char* SitErro() const { return Cont() ? "G" : "B"; }
  bool QuerPdf() const { return !Trim(x.ctx.cfg.localPdf).empty(); }
  // Appends rather than replaces, so the [RETORNO] and per-note blocks pile up after the sending
  // answer.
  void Acrescentar(const std::string& texto) { x.cmd.SetResposta(x.cmd.Resposta() + texto); }

  // Records the key with "0" for protocol and receipt, together with the batch and the given
  // receipt date converted for the database.
  void GravarChaveELote(const std::string& data) {
    bd::GravarProtocolo(x.ctx.banco, x.ctx.arqLog, x.ctx.numord, x.ctx.tiponfe, chave, "0", "0", lote,
                        ParaBanco(data), x.ctx.usuario);
  }

  // ---- steps 12 to 14

  void AnexarRetorno() {
    // Reads whatever answer the receipt query last stored, so it is called once after each
    // Executar.
    auto& r = Motor().WebServices.Retorno;
    Acrescentar(r.Msg() + kCrLf + "[RETORNO]" + kCrLf + "Versao=" + r.verAplic() + kCrLf + "TpAmb=" + r.tpAmb() +
                kCrLf + "VerAplic=" + r.verAplic() + kCrLf + "NRec=" + r.NFeRetorno().nRec + kCrLf +
                "CStat=" + std::to_string(r.cStat()) + kCrLf + "XMotivo=" + r.xMotivo() + kCrLf +
                "CUF=" + std::to_string(r.cUF()) + kCrLf);
    // Shows how many protocols the answer carried; zero while the batch is still being processed.
    x.Tela(tela, ". Buscando contador do protocolo..." + std::to_string(r.NFeRetorno().ProtDFe.size()));
  }

  // Status 656 of the query (consumo indevido): SEFAZ refused to answer, which says nothing
  // about the document. It stays in progress with its receipt, without an outcome, and its
  // key is not consulted for an hour. True when the answer was 656.
  bool Consumo() {
    auto& r = Motor().WebServices.Retorno;
    // Checks only the batch status, not the protocols, and runs before the processing loop so a
    // refusal is never read as an outcome.
    if (r.cStat() != 656) return false;
    // Records the refusal with the current time against the key; that timestamp is what holds back
    // the next query.
    bd::RegistrarConsumoIndevido(x.ctx.banco, x.ctx.arqLog, x.ctx.usuario, x.ctx.numord, chave, x.Agora());
    x.Historico("Consulta do recibo recusada pela SEFAZ por consumo indevido (656). Recibo: " + recibo);
    const std::string linha =
        LinhaLog("Atenção", "Numord: " + x.ctx.numord + ". Consulta do recibo " + recibo +
                                " recusada pela SEFAZ por consumo indevido (656): " + r.xMotivo() +
                                ". A nota fica em processamento, sem resultado, para nova consulta.");
    AnexarArquivoLog(x.ctx.arqLog, linha);
    tela.Adicionar(linha);
    return true;
  }

  // With no protocols, the batch status alone decides, and 105 means still processing. With
  // protocols, any single 105 keeps the batch open. For example, a batch status of 104 with one
  // protocol of 100 returns false.
  bool EmProcessamento() {
    const auto& r = Motor().WebServices.Retorno;
    if (r.NFeRetorno().ProtDFe.empty()) return r.cStat() == 105;
    for (const auto& p : r.NFeRetorno().ProtDFe)
      if (p.cStat == 105) return true;
    return false;
  }

  // The origin given to Reconsultar is "criacao" outside contingency. In contingency it is one of
  // two texts, chosen by whether a repeat query was made; both are passed exactly as written.
  std::string OrigemReconsulta(bool noLaco) const {
    if (!Cont()) return "criacao";
    return noLaco ? "contingencia" : "contigencia";
  }

  // A protocol that authorizes nothing: recorded or re-consulted.
  void NaoConfirmada(const nfe::TProtDFeCollectionItem& p, bool noLaco) {
    // Set even for a refusal so that, if the reconsultation later finds an authorization, it asks
    // for the DANFE.
    if (QuerPdf()) pdf = true;
    const std::string& motivo = p.xMotivo;
    const std::string status = std::to_string(p.cStat);
    // Only in Buscar mode does a motive that reads as a communication failure become a webservice
    // error with situation "A", leaving the row open for retry.
    if (modo == Modo::Buscar && FalhaDeComunicacao(motivo)) {
      x.Erro(tela, "Erro no webservice.", "Erro no webservice[19]. Mensagem: " + motivo, "N08", "A");
      return;
    }
    const bool rejeicao = Rejeicao(motivo);
    // A duplicity rejection means the key may already be authorized, so it is looked up by key
    // instead of being recorded as a refusal. Status 539 is excluded and falls through to the
    // failure path.
    if (rejeicao && Duplicidade(motivo) && p.cStat != 539) {
      x.Reconsultar(chave, recibo, OrigemReconsulta(noLaco), pdf, arquivo);
      return;
    }
    std::string tag;
    // The tag marks the path in the recorded message. Inside the loop it is [1], [2] or [4] for
    // Criar, Contingencia or Buscar. Outside the loop it is [3] in contingency, [5a] or [6] in
    // Buscar, and empty in Criar.
    if (noLaco) tag = modo == Modo::Criar ? "[1]" : Cont() ? "[2]" : "[4]";
    else if (Cont()) tag = "[3]";
    else if (modo == Modo::Buscar) tag = rejeicao ? "[5a]" : "[6]";
    // The key is stored for any rejection and, outside Buscar, for statuses starting with 2 or 4.
    // For example, 204 gives '2' and is stored, while a non-rejection 301 is not.
    const bool gravarChave =
        rejeicao || (modo != Modo::Buscar && !status.empty() && (status[0] == '2' || status[0] == '4'));
    // Status 204 outside Buscar is not recorded as a failure: the key is stored with its date and
    // then consulted again.
    if (!rejeicao && modo != Modo::Buscar && p.cStat == 204) {
      if (gravarChave) GravarChaveELote(p.dhRecbto);
      x.Reconsultar(chave, recibo, OrigemReconsulta(noLaco), pdf, arquivo);
      return;
    }
    const std::string t = "Mensagem: Nota não confirmada pela SEFAZ" + tag + ". " + motivo;
    // The key write and the error record go together, so the row never shows one without the
    // other.
    x.Atomico([&] {
      if (gravarChave) GravarChaveELote(p.dhRecbto);
      x.Erro(tela, "Nota não confirmada pela SEFAZ.", "Erro. " + t, ". " + t, status, SitErro());
    });
  }

  // An error while querying or processing the answer.
  void ErroRetorno(const std::exception& ex, bool noLaco) {
    // The certificate check runs before any message is built or recorded.
    RepassarCertificadoIndisponivel(ex);
    const std::string e = ex.what();
    auto& ctx = x.ctx;
    // In Buscar mode nothing is written besides the error. Communication failures get situation
    // "A", tagged [18] inside the loop or [20] outside it; everything else gets N03 with "B".
    if (modo == Modo::Buscar) {
      if (Comunicacao(ex)) {
        x.Erro(tela, noLaco ? "Erro no webservice[18]." : "Erro no webservice[20].", "Erro no webservice. Mensagem: " + e,
               "N08", "A");
      } else {
        // Outside the loop the tag is [5]. Inside it, a rejection that is not a duplicity is [4a],
        // and anything else is [4].
        const std::string tag = !noLaco ? "[5]" : (Rejeicao(e) && !Duplicidade(e)) ? "[4a]" : "[4]";
        x.Erro(tela, "Erro ao recuperar protocolo.",
               "Erro ao recuperar protocolo" + tag + ". Mensagem: " + e + " .Protocolo: " + protocolo +
                   ". Recibo: " + recibo + ". ChaveAcesso: " + chave,
               "N03", "B");
      }
      return;
    }
    // A communication failure in contingency is recorded as T08 with "H"; in Criar it is N08 with
    // "A".
    if (Comunicacao(ex)) {
      if (Cont())
        x.Erro(tela, "Erro no webservice.", "Erro no webservice[17]. Mensagem: " + e, "T08", "H");
      else
        x.Erro(tela, "Erro no webservice.", "Erro no webservice[12]. Mensagem: " + e, "N08", "A");
      return;
    }
    const bool rejeicao = Rejeicao(e);
    // This path takes the status from the batch answer, not from a protocol, to exclude 539.
    if (rejeicao && Duplicidade(e) && Motor().WebServices.Retorno.cStat() != 539) {
      x.Reconsultar(chave, recibo, OrigemReconsulta(noLaco), pdf, arquivo);
      return;
    }
    x.Atomico([&] {
      // Only a rejection stores the key with its batch; this write has no receipt date.
      if (rejeicao)
        bd::GravarProtocolo(ctx.banco, ctx.arqLog, ctx.numord, ctx.tiponfe, chave, "0", "0", lote, std::nullopt,
                            ctx.usuario);
      x.Erro(tela, "Erro ao buscar protocolo.", "Erro ao buscar protocolo. Mensagem: " + e, Cont() ? "T03" : "N03",
             SitErro());
    });
  }

  // How often the query is repeated while SEFAZ keeps the batch in processing; each
  // query already waits and retries by itself.
  int LimiteRepeticoes() const { return std::clamp(Motor().Configuracoes().WebServices.Tentativas, 1, 10); }
  nfe::TMotorNFe& Motor() const { return x.ctx.motor; }

  // The batch is still in processing after every repetition: the row stays in progress
  // with its receipt stored, for the stuck-entry recovery; nothing is lost or resent blindly.
  void DeixarEmProcessamento(int repeticoes) {
    // repeticoes is the number of extra queries made, which equals the limit by the time this
    // runs.
    const std::string t = ". Lote ainda em processamento na SEFAZ após " + std::to_string(repeticoes) +
                          " consultas. Recibo: " + recibo + ". A nota fica em processamento para nova consulta.";
    x.Historico("Lote ainda em processamento na SEFAZ. Recibo: " + recibo);
    const std::string linha = LinhaLog("Atenção", "Numord: " + x.ctx.numord + t);
    AnexarArquivoLog(x.ctx.arqLog, linha);
    tela.Adicionar(linha);
  }

  void ProcessarRetorno() {
    auto& ret = Motor().WebServices.Retorno;
    // noLaco becomes true after the first repeat query and picks the message tags in NaoConfirmada
    // and ErroRetorno.
    bool noLaco = false;
    try {
      AnexarRetorno();
      if (Consumo()) return;
      int repeticoes = 0;
      // With a limit of 3, a first answer of 105 leads to up to three more queries; if the batch
      // is still at 105 at the fourth check, the row is left in progress.
      while (EmProcessamento()) {
        if (repeticoes >= LimiteRepeticoes()) {
          DeixarEmProcessamento(repeticoes);
          return;
        }
        ++repeticoes;
        noLaco = true;
        x.Tela(tela, ". Lote ainda em processamento na SEFAZ... [protocolo].");
        // Settings are applied again before each query, as before every other webservice call in
        // this file.
        Motor().AplicarConfiguracoes();
        ret.Executar();
        AnexarRetorno();
        // A 656 on a repeat query also ends processing, without an outcome.
        if (Consumo()) return;
      }
      const auto prots = ret.NFeRetorno().ProtDFe;
      auto& notas = Motor().NotasFiscais;
      for (const auto& p : prots) {
        // The protocol's key is reduced to digits before it is compared with the loaded documents'
        // keys.
        const std::string k = ApenasDigitos(p.chDFe);
        size_t i = 0;
        while (i < notas.Count() && nfe::NumID(notas[i]) != k) ++i;
        // A protocol whose key matches no loaded document is skipped and still adds no block to
        // the answer.
        if (i == notas.Count()) continue;
        Acrescentar("[NFE" + std::to_string(notas[i].NFe.Ide.nNF) + "]" + kCrLf + "Versao=" + p.verAplic + kCrLf +
                    "TpAmb=" + p.tpAmb + kCrLf + "VerAplic=" + p.verAplic + kCrLf + "CStat=" + std::to_string(p.cStat) +
                    kCrLf + "XMotivo=" + p.xMotivo + kCrLf + "CUF=" + std::to_string(ret.cUF()) + kCrLf +
                    "ChNFe=" + p.chDFe + kCrLf + "DhRecbto=" + DataCurta(p.dhRecbto) + kCrLf + "NProt=" + p.nProt +
                    kCrLf + "DigVal=" + p.digVal + kCrLf);
        // Only 100 or 150 with a protocol number counts as authorized; any other status goes to
        // NaoConfirmada.
        if ((p.cStat == 100 || p.cStat == 150) && !p.nProt.empty()) {
          chave = k;
          protocolo = p.nProt;
          // The DANFE before the outcome: a stop between the two never leaves an
          // authorized document without its PDF.
          if (QuerPdf() && !pdfGerado) {
            x.GerarPdf(Cont() ? "contingencia" : "criacao");
            pdfGerado = true;
          }
          // Contingency concludes with situation "9", the other modes with "6".
          Concluir(Cont() ? "9" : "6", Cont() ? "contingencia" : "criacao", p.dhRecbto);
          if (QuerPdf()) pdf = true;
          continue;
        }
        // The first protocol that does not authorize ends processing, so later protocols in the
        // same answer are not handled.
        NaoConfirmada(p, noLaco);
        return;
      }
      if (pdf && !pdfGerado) x.GerarPdf(Cont() ? "contingencia" : "criacao");
    } catch (const std::exception& e) {
      // Catches errors from the repeat queries and from processing alike; noLaco says whether a
      // repeat had begun.
      ErroRetorno(e, noLaco);
    }
  }

  void Concluir(const std::string& situacao, const std::string& origem, const std::string& data) {
    auto& ctx = x.ctx;
    // Collects everything ConcluirAutorizacao records; the receipt, protocol and key must already
    // be set by the caller.
    registro::DadosAutorizacao d;
    d.situacao = situacao;
    d.historico = "NFe enviada com êxito";
    d.textoTela = ". Nota enviada com êxito. Protocolo: ";
    d.recibo = recibo;
    d.protocolo = protocolo;
    d.chave = chave;
    d.femail = "1";
    d.origem = origem;
    d.arquivoXml = arquivo;
    d.salvarXmlBd = ctx.cfg.salvarXmlBd;
    d.dataProtocolo = ParaBanco(data);
    // Both screen memos are passed, whichever one this run writes to.
    registro::ConcluirAutorizacao(ctx.banco, ctx.arqLog, ctx.numord, ctx.tiponfe, ctx.usuario, x.lista, d, x.Criacao(),
                        x.Contingencia());
  }

  // ---- criarenviarnfe / contingencianfe

  void CriarEnviar() {
    auto& ctx = x.ctx;
    auto& cmd = x.cmd;
    auto& motor = Motor();
    const bool cont = Cont();
    // The batch comes from the second parameter; the first, the environment, is only shown in
    // messages.
    lote = cmd.Params(1);
    const std::string ambiente = cmd.Params(0);
    // Generation failures are recorded with T05/T04 in contingency and N05/N04 otherwise, each
    // with the mode's situation.
    if (!x.GerarDocumento(cont ? "contingencianfe" : "criarenviarnfe", cont ? "T05" : "N05", SitErro(),
                          cont ? "T04" : "N04", SitErro(), tela))
      return;
    ctx.banco.ProcessarMensagens();

    auto& nota = motor.NotasFiscais[0];
    // The XML is written and the key stored before sending, so a failed send still leaves the key
    // and file in place.
    chave = nfe::NumID(nota);
    arquivo = x.ArquivoNFe(chave);
    fs::create_directories(fs::path(arquivo).parent_path());
    motor.NotasFiscais.GravarXML(0, arquivo);
    x.Historico("Sucesso ao salvar arquivo " + arquivo);
    x.Tela(tela, ". Sucesso ao salvar arquivo " + arquivo);
    bd::GravarProtocolo(ctx.banco, ctx.arqLog, ctx.numord, ctx.tiponfe, chave, "0", "0", lote, std::nullopt,
                        ctx.usuario);
    // Outside contingency the XML is also recorded in the database (kind 3) before sending.
    if (!cont)
      bd::GravarXmlBanco(ctx.banco, ctx.arqLog, 3, ctx.numord, ctx.usuario, chave, ctx.tiponfe, arquivo,
                         ctx.cfg.salvarXmlBd);
    // Once the batch is sent, the sending answer below replaces this text.
    std::string resposta = "NFe criada em: " + arquivo;
    if (!Trim(nota.Alertas).empty()) resposta += std::string(kCrLf) + "Alertas:" + nota.Alertas;
    cmd.SetResposta(resposta);

    const bool sincrono = ctx.cfg.sincrono;
    auto& env = motor.WebServices.Enviar;
    env.Lote(lote);
    env.Sincrono(sincrono);
    // Only the asynchronous path waits for a receipt and then queries it.
    if (!sincrono) x.Tela(tela, ". Buscando número de recibo...");

    try {
      motor.AplicarConfiguracoes();
      env.Executar();
    } catch (const std::exception& ex) {
      RepassarCertificadoIndisponivel(ex);
      const std::string e = ex.what();
      if (Comunicacao(ex)) {
        if (cont)
          x.Erro(tela, "Erro no webservice enviar", "Erro no webservice[15]. Mensagem: " + e, "T08", "H");
        else
          x.Erro(tela, "Erro no webservice enviar", "Erro no webservice[25]. Mensagem: " + e, "N12", "A");
      } else {
        x.Erro(tela, "Erro ao recuperar recibo enviar", "Erro ao recuperar recibo enviar. Mensagem: " + e,
               cont ? "T03" : "N03", SitErro());
      }
      return;
    }

    try {
      cmd.SetResposta(env.Msg() + kCrLf + "[ENVIO]" + kCrLf + "Versao=" + env.verAplic() + kCrLf + "TpAmb=" +
                      env.tpAmb() + kCrLf + "VerAplic=" + env.verAplic() + kCrLf + "CStat=" +
                      std::to_string(env.cStat()) + kCrLf + "XMotivo=" + env.xMotivo() + kCrLf +
                      "CUF=" + std::to_string(env.cUF()) + kCrLf + "NRec=" + env.Recibo() + kCrLf +
                      "DhRecbto=" + DataCurta(env.dhRecbto()) + kCrLf + "TMed=" + std::to_string(env.TMed()) +
                      kCrLf + "Msg=" + env.Msg() + kCrLf);
      recibo = env.Recibo();
      // The synchronous path keeps 1. The asynchronous path takes the average time, except that
      // above 500 with "Lote recebido com sucesso" in the message it is reset to 1. For example,
      // 600 with that message gives 1, while 600 without it is rejected below.
      int tempo = 1;
      if (!sincrono) {
        tempo = env.TMed();
        if (tempo > 500 && env.Msg().find("Lote recebido com sucesso") != std::string::npos) tempo = 1;
      }
      if (tempo > 500) {
        x.Erro(tela, "Erro no webservice enviar", "Erro no webservice[30]. Mensagem: " + env.Msg(), cont ? "T08" : "N12",
               "A");
        return;
      }
      const int status = env.cStat();
      const std::string st = std::to_string(status);
      if (sincrono) {
        // A synchronous authorization arrives directly as 104, 100 or 150 with a protocol, so no
        // receipt query follows.
        if ((status == 104 || status == 100 || status == 150) && !env.Protocolo().empty()) {
          protocolo = env.Protocolo();
          const auto& dh = nota.NFe.procNFe.dhRecbto;
          // The DANFE before the outcome: a stop between the two never leaves an
          // authorized document without its PDF.
          if (QuerPdf()) x.GerarPdf("criacao");
          // The history, the protocol with its date and the conclusion are written together.
          x.Atomico([&] {
            x.Historico("Protoco recuperado com êxito.  " + protocolo + " Amb :  " + ambiente + "  Sincrono");
            bd::GravarProtocolo(ctx.banco, ctx.arqLog, ctx.numord, ctx.tiponfe, chave, protocolo, "0", lote,
                                ParaBanco(dh), ctx.usuario);
            Concluir(cont ? "9" : "6", cont ? "contingencia" : "criacao", dh.DataHoraISO());
          });
          x.Tela(tela, ". Prococolo recuperado com êxito: " + protocolo + " Amb :  " + ambiente + "  Sincrono");
          // Cleared only after Concluir has recorded it.
          recibo.clear();
          return;
        }
        // A duplicity other than 539 is consulted by key; any other synchronous status is recorded
        // with that status as its code.
        if (Duplicidade(env.xMotivo()) && status != 539) {
          // An authorization found by the consultation gets its DANFE like any other.
          x.Reconsultar(chave, recibo, "criacao", pdf || QuerPdf(), arquivo);
        } else {
          x.Erro(tela, "Error", "Mensagem: " + env.xMotivo(), " Mensagem: " + env.xMotivo(), st, SitErro());
        }
        return;
      }
      // Denied and schema-failed batches end here, before any receipt is stored.
      if (nfe::CstatDenegada(status)) {
        x.Erro(tela, "Nota denegada.", "Nota denegada. Mensagem: " + env.xMotivo(), st, SitErro());
        return;
      }
      if (status == 225) {
        x.Erro(tela, "Falha de Schema.", "Falha Schema. Mensagem: " + env.xMotivo(), "225", SitErro());
        return;
      }
      // An empty receipt with a message is recorded under the status. With no message at all, it
      // is treated as a communication failure with "A".
      if (Trim(recibo).empty()) {
        if (!env.Msg().empty()) {
          x.Erro(tela, "Erro ao recuperar recibo.", "Erro ao recuperar recibo. Mensagem: " + env.Msg(), st, SitErro());
        } else {
          const std::string titulo =
              "Erro ao recuperar recibo. Falha de comunicação verificar na SEFAZ se os serviços estão disponiveis.";
          x.Erro(tela, titulo, "Erro ao recuperar recibo. Mensagem: " + env.Msg() + " " + st, ". " + titulo,
                 cont ? "T08" : "N12", "A");
        }
        return;
      }
      x.Historico("Recibo recuperado com êxito.  " + recibo + " Amb :  " + ambiente);
      x.Tela(tela, ". Recibo recuperado com êxito: " + recibo + " Amb :  " + ambiente);
      // The receipt and the average time are stored before the query, so a failed query still
      // leaves the receipt for recovery.
      bd::GravarProtocolo(ctx.banco, ctx.arqLog, ctx.numord, ctx.tiponfe, chave, "0", recibo, lote, std::nullopt,
                          ctx.usuario);
      bd::AtualizarTempoMedio(ctx.banco, ctx.arqLog, ctx.numord, std::to_string(tempo), ctx.usuario);
      x.Tela(tela, ". Tempo de resposta SEFAZ: " + std::to_string(tempo));
      // The query service must hold the receipt before Executar.
      motor.WebServices.Retorno.Recibo(recibo);
    } catch (const std::exception& ex) {
      // Also catches failures while building the answer and storing the receipt; its messages
      // differ from the send step's.
      const std::string e = ex.what();
      if (Comunicacao(ex)) {
        if (cont)
          x.Erro(tela, "Erro no webservice.", "Erro no webservice[16]. Mensagem: " + e, "T08", "A");
        else
          x.Erro(tela, "Erro no webservice.", "Erro no webservice[10]. Mensagem: " + e, "N08", "A");
      } else if (cont) {
        x.Erro(tela, "Erro ao recuperar recibo.", "Erro ao obter o protocolo. Mensagem: " + e,
               ". Erro ao obetr o protocolo. Mensagem: " + e, "T03", "G");
      } else if (sincrono) {
        x.Erro(tela, "Erro ao recuperar recibo.", "Erro ao obter o protocolo. Mensagem: " + e, "N03", "B");
      } else {
        x.Erro(tela, "Erro ao recuperar recibo.", "Erro ao recuperar recibo. Mensagem: " + e, "N03", "B");
      }
      return;
    }

    // The first receipt query. Any further ones happen inside ProcessarRetorno's loop.
    x.Tela(tela, ". Buscando número de protocolo...");
    try {
      motor.AplicarConfiguracoes();
      motor.WebServices.Retorno.Executar();
    } catch (const std::exception& ex) {
      RepassarCertificadoIndisponivel(ex);
      const std::string e = ex.what();
      if (Comunicacao(ex)) {
        if (cont)
          x.Erro(tela, "Erro no webservice enviar", "Erro no webservice[17]. Mensagem: " + e, "T08", "H");
        else
          x.Erro(tela, "Erro no webservice enviar", "Erro no webservice[26]. Mensagem: " + e, "N13", "A");
      } else {
        x.Erro(tela, "Erro ao recuperar recibo enviar", "Erro ao recuperar protocolo enviar. Mensagem: " + e,
               cont ? "T03" : "N03", SitErro());
      }
      return;
    }
    ProcessarRetorno();
  }

  // ---- buscarprotocolonfe

  void Buscar() {
    auto& ctx = x.ctx;
    auto& cmd = x.cmd;
    auto& motor = Motor();
    // Clears any documents from earlier commands, so only this file's document is matched against
    // the protocols.
    motor.NotasFiscais.Clear();
    // The first parameter is the main file, the second the receipt, and the third an auxiliary
    // file used when the main one is missing.
    const std::string arq = cmd.Params(0), aux = cmd.Params(2);
    std::error_code ec;
    const bool principal = !arq.empty() && fs::is_regular_file(arq, ec);
    // The row fails with N10 only when neither file is a regular file.
    if (!principal && (aux.empty() || !fs::is_regular_file(aux, ec))) {
      const std::string t = "Arquivo referente à nfe não encontrado. Arquivo: " + Trim(arq) +
                            ". Arquivo auxiliar: " + Trim(aux) + " não encontrado.";
      x.Erro(tela, "Arquivo referente à nfe não encontrado.", "Erro. Mensagem: " + t,
             ". Erro na busca do arquivo NFE. Mensagem: " + t, "N10", "B");
      return;
    }
    // A file that does not hold the document is this row's failure, as a missing one is,
    // not the cycle's.
    try {
      motor.NotasFiscais.LoadFromFile(principal ? arq : aux);
      if (motor.NotasFiscais.Count() == 0) throw std::runtime_error("nenhuma NF-e no arquivo");
      // A document read from the auxiliary file is written to the main path, which becomes the
      // arquivo recorded on conclusion.
      if (!principal) motor.NotasFiscais.GravarXML(0, arq);
    } catch (const std::exception& e) {
      const std::string t = "Arquivo referente à nfe inválido. Arquivo: " + Trim(principal ? arq : aux) +
                            ". " + e.what();
      x.Erro(tela, "Arquivo referente à nfe inválido.", "Erro. Mensagem: " + t,
             ". Erro na busca do arquivo NFE. Mensagem: " + t, "N10", "B");
      return;
    }
    // The document is generated before its key is taken.
    motor.NotasFiscais.GerarNFe();
    chave = nfe::NumID(motor.NotasFiscais[0]);
    arquivo = arq;
    recibo = cmd.Params(1);
    // Here the batch recorded with the key is the numord.
    lote = ctx.numord;
    motor.WebServices.Retorno.Recibo(recibo);
    try {
      motor.AplicarConfiguracoes();
      motor.WebServices.Retorno.Executar();
    } catch (const std::exception& e) {
      // Passes false, so a failure of this first query gets the [20] or [5] tag.
      ErroRetorno(e, false);
      return;
    }
    ProcessarRetorno();
  }
};

}  // namespace

void CriarEnviarNFe(Execucao& x, bool contingencia) {
  // Each command runs on a fresh Envio, so no key, receipt or DANFE flag carries over between
  // commands.
  Envio e(x, contingencia ? Modo::Contingencia : Modo::Criar);
  e.CriarEnviar();
}

void BuscarProtocoloNFe(Execucao& x) {
  // Buscar needs no GerarDocumento; its document comes from the file parameters.
  Envio e(x, Modo::Buscar);
  e.Buscar();
}

}  // namespace zeb::cmd::interno
