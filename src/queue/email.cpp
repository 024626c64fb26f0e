/*
 * Mails authorized documents and, once a day, a report of stuck documents to the responsible
 * addresses. ProcessarFilaEmail sends the report first, then walks the rows SelecionarNotasEmail
 * returns and builds each document's recipient list. Each recipient is handed to the dispatcher
 * through c_.executar as an NFE.EnviarEmail command. The document's key and files are located at
 * its first recipient and kept in Documento_ for the rest. The outcome over all recipients is
 * written back as the document's femail flag.
 */
#include "queue/email.hpp"

#include <algorithm>
#include <filesystem>

#include "base/parada.hpp"
#include "base/texto.hpp"
#include "database/banco.hpp"
#include "database/comando.hpp"
#include "database/operacoes.hpp"
#include "database/operacoes_email.hpp"
#include "email/smtp.hpp"
#include "nfe/modelo/chave.hpp"
#include "nfe/motor/motor.hpp"
#include "queue/email_comum.hpp"
#include "queue/selecao.hpp"

namespace zeb::fila {
namespace {

namespace fs = std::filesystem;

const std::string kUsuario = "1";
// Only a dispatcher response equal to this text, once flattened by UmaLinha, counts as mailed; any
// other response is recorded as failure E07.
const char* kEnviado = "Email enviado com sucesso";

std::tm RelogioDoComputador() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}


// The error_code overload makes a path that cannot be examined count as absent instead of raising.
bool Existe(const std::string& arquivo) {
  std::error_code ec;
  return fs::is_regular_file(arquivo, ec);
}

// How one recipient's sending ended.
enum class Envio { Enviado, Falhou, Excecao, Parar };

// One instance serves one pass; arq_ is the e-mail log file and lista_ the branch list from
// ListaDoFiltro used by both SQL selections.
class Email {
 public:
  explicit Email(ContextoFila& c) : c_(c), arq_(c.logs.arquivos.arqLogEmail), lista_(ListaDoFiltro(c.cfg.filial)) {}

  // The report never ends the pass: a failure (mail server down, say) is logged.
  void Relatorio(RelatorioNotasParadas& relatorio) {
    const std::string responsavel = Trim(c_.cfg.usuarioResponsavel);
    // Devido is asked only when a responsible address exists, so a day without one is not counted
    // as reported; once asked, the day counts as done even if the text is empty or the sending
    // below fails.
    if (responsavel.empty() || !relatorio.Devido()) return;
    try {
      const std::string texto = TextoRelatorio();
      if (texto.empty()) return;
      // One SMTP sending per address; the first that raises skips the remaining addresses and goes
      // to the error line.
      for (const auto& d : DividirDestinatarios(responsavel))
        EnviarEmailSMTP(ServidorSmtpDe(c_.cfg), DividirLinhas(texto), "", "", "",
                        "Notas Paradas no Gerenciador de Exceções", d);
      c_.logs.GravarLog(AreaLog::Email, "OK", "Relatório de notas paradas enviado para: " + responsavel);
    } catch (const std::exception& e) {
      c_.logs.GravarLog(AreaLog::Email, "ERRO",
                        "Erro ao enviar o relatório de notas paradas para " + responsavel + ": " + UmaLinha(e.what()));
    }
  }

  void Passar() {
    try {
      ParaCadaLinha(c_.banco, c_.banco.Sql().SelecionarNotasEmail(lista_), [this](const bd::Linha& l) { Documento(l); });
    } catch (const std::exception& e) {
      // Any exception from the selection or from a document's handling ends the pass here;
      // documents already handled keep the flags written for them.
      Memo().Adicionar("[" + CarimboTempo() + " ERRO]Deadlock ao buscar notas com e-mail");
      AnexarArquivoLog(arq_, "[" + CarimboTempo() + " ERRO]Deadlocak ao buscar notas com e-mail");
      // The cause, which the line above does not tell.
      c_.logs.GravarLog(AreaLog::Email, "ERRO", UmaLinha(bd::MensagemErro(e)));
    }
  }

 private:
  struct Documento_ {
    std::string numord, nnf;
    // Value 1 makes LocalizarArquivos look the key up as S, any other value as E.
    int tpnf = 0;
    bool cancelado = false;
    // Found at the first recipient; the same for every other.
    bool arquivos = false;
    std::string xml, evento;
  };

  zeb::Memo& Memo() { return c_.logs.memos.mEmail; }
  void Tela(const std::string& nivel, const std::string& texto) { Memo().Adicionar(LinhaLog(nivel, texto)); }
  void Historico(const std::string& numord, const std::string& texto) {
    bd::InserirHistorico(c_.banco, arq_, kUsuario, numord, texto);
  }

  std::string TextoRelatorio() {
    auto linhas = bd::TodasLinhas(c_.banco, c_.banco.Sql().RelatorioNotasParadas(lista_));
    if (linhas.empty()) return "";
    // Outgoing notes first, whatever order the union gave.
    std::stable_partition(linhas.begin(), linhas.end(), [](const bd::Linha& l) { return Trim(l.Texto("TIPO")) == "S"; });
    std::string t = "Existem notas fiscais eletrônicas paradas no gerenciador de exceções: \r\n\r\n";
    bool saida = false, entrada = false;
    for (const auto& l : linhas) {
      const std::string tipo = Trim(l.Texto("TIPO"));
      // Each header is written once, at the first row of its type; a TIPO other than S or E gets
      // its line under whichever header came before.
      if (tipo == "S" && !saida) {
        t += "Nota(s) de Saída : \r\n";
        saida = true;
      } else if (tipo == "E" && !entrada) {
        t += "\r\nNota(s) de Entrada \r\n";
        entrada = true;
      }
      t += "      Filial = " + Trim(l.Texto("FILIAL")) + " Quantidade = " + l.Texto("TOTAL") + "\r\n";
    }
    return t;
  }

  void Documento(const bd::Linha& l) {
    Documento_ d;
    d.numord = Trim(l.Texto("numord"));
    d.nnf = Trim(l.Texto("nnf"));
    d.tpnf = static_cast<int>(l.Inteiro("tpnf"));
    // More than one character after trimming counts as a cancellation protocol; such a document is
    // mailed with the C mark.
    d.cancelado = Trim(l.Texto("numeroprotocolocancelamento")).size() > 1;
    const long long femail = l.Inteiro("femail");
    // A null simpfatu counts as N, so it falls under the transportadoraEmail option.
    const std::string simpfatu = l.Nulo("simpfatu") ? "N" : Trim(l.Texto("simpfatu"));
    // The document's own DANFE logo, for the PDF the dispatcher may render.
    c_.motor.Configuracoes().Geral.LogoDanfe = Trim(l.Texto("logodanfe"));

    Tela("OK", "Nota selecionada para envio via e-mail: " + d.numord + ". Número: " + d.nnf);
    Historico(d.numord, "Nota selecionada para envio via e-mail com êxito");

    // The order's address first; the customer's only when the order gives none.
    std::string destinos = bd::BuscarEmailPedido(c_.banco, arq_, d.tpnf, kUsuario, d.numord);
    if (destinos.empty()) destinos = bd::BuscarEmailCliente(c_.banco, arq_, d.tpnf, kUsuario, d.numord);
    const std::string auditoria = Trim(c_.cfg.emailAuditoria);
    if (!auditoria.empty() && !ContemEndereco(destinos, auditoria)) destinos = AcrescentarEndereco(destinos, auditoria);
    std::string transportadora;
    // The carrier's address is fetched for femail 8 whatever the options; otherwise only when the
    // option matching simpfatu is on.
    if (femail == 8 || (c_.cfg.transportadoraEmail && simpfatu == "N") ||
        (c_.cfg.transportadoraSimplesEmail && simpfatu == "S"))
      transportadora = Trim(bd::BuscarEmailTransportadora(c_.banco, arq_, kUsuario, d.numord));
    // 8: for the carrier only.
    if (femail == 8) destinos.clear();
    // For femail 8 the list was emptied just above, audit address included, so the carrier ends as
    // the only recipient.
    if (!transportadora.empty() && !ContemEndereco(destinos, transportadora))
      destinos = AcrescentarEndereco(destinos, transportadora);

    // The dispatcher picks the cancelled texts when set; both subjects carry the number.
    Configuracao cfg = c_.cfg;
    // The copy carries this document's number in both subjects without changing c_.cfg for later
    // documents; an empty cancelled subject stays empty.
    cfg.assuntoEmail += " " + d.nnf;
    if (!cfg.assuntoEmailCancelado.empty()) cfg.assuntoEmailCancelado += " " + d.nnf;

    const auto lista = DividirDestinatarios(destinos);
    // Flag 3 is written without any sending being tried.
    if (lista.empty()) {
      bd::MarcarEmailEnviado(c_.banco, arq_, d.numord, kUsuario, "3");
      Memo().Adicionar(LinhaSemNivel("Não encontrou e-mail para envio: " + d.numord + ". Número: " + d.nnf));
      Historico(d.numord, "Não encontrou e-mail para envio");
      return;
    }
    // A failed recipient is never hidden behind a later one that got through.
    bool falhou = false, excecao = false;
    for (const auto& destinatario : lista) {
      InterromperSeParada();
      switch (EnviarPara(d, destinatario, cfg)) {
        // Parar comes only from a failed LocalizarArquivos, which already wrote flag 4 or 5, so
        // nothing more is written.
        case Envio::Parar: return;
        case Envio::Falhou: falhou = true; break;
        case Envio::Excecao: excecao = true; break;
        case Envio::Enviado: break;
      }
    }
    // Any Falhou gives 6; only Enviado throughout gives 2; Excecao without Falhou writes no flag,
    // leaving femail as it was. Example: Enviado then Excecao writes nothing; Excecao then Falhou
    // writes 6.
    if (falhou)
      bd::MarcarEmailEnviado(c_.banco, arq_, d.numord, kUsuario, "6");
    else if (!excecao)
      bd::MarcarEmailEnviado(c_.banco, arq_, d.numord, kUsuario, "2");
  }

  // The key and the files of the document: the XML where the engine saved it, and the
  // first cancellation event, if any. False (with the flag written) when one is missing.
  bool LocalizarArquivos(Documento_& d) {
    // Set before the lookup, so the search runs once per document whatever its result; a failure
    // returns Parar and ends the document anyway.
    d.arquivos = true;
    const std::string chave = Trim(bd::BuscarChaveAcesso(c_.banco, arq_, d.numord, d.tpnf == 1 ? "S" : "E", kUsuario));
    // The key names the files mailed: anything but 44 digits could point elsewhere.
    if (!nfe::ChaveComFormato(chave)) {
      Falha(d, "E05", "5",
            "Erro ao enviar NFe via e-mail. Mensagem: Chave de acesso não encontrada ou incorreta na base de dados.");
      return false;
    }
    const bool porMes = c_.cfg.pastaMensal;
    // The XML is tried first under the key's month and the cancellation event first under the
    // current month; LocalizarArquivoSalvo then falls back to the other month folders.
    d.xml = LocalizarArquivoSalvo(c_.cfg.localNfe, chave + "-nfe.xml", porMes, {MesDaChave(chave), MesAtual()});
    d.evento = LocalizarArquivoSalvo(PastaEventos(c_.motor.Configuracoes()), "110111" + chave + "01-procEventoNFe.xml",
                                     porMes, {MesAtual(), MesDaChave(chave)});
    if (!Existe(d.xml)) {
      // A missing XML is the only missing file that stops the document; a missing event file does
      // not, the document then goes without it.
      Falha(d, "E04", "4", "Erro ao enviar NFe via e-mail. Mensagem: Arquivo para envio não encontrado [" + d.xml + "]",
            false);
      return false;
    }
    return true;
  }

  // History, inconsistency, log line, memo line and, when given, the flag.
  void Falha(const Documento_& d, const std::string& codigo, const std::string& flag, const std::string& texto,
             bool numordNaTela = true) {
    Historico(d.numord, texto);
    bd::InserirInconsistencia(c_.banco, arq_, kUsuario, d.numord, texto, codigo);
    AnexarArquivoLog(arq_, LinhaLog("ERRO", texto));
    Tela("ERRO", (numordNaTela ? "Numord: " + d.numord + ". " : std::string()) + texto);
    // An empty flag writes none, which lets EnviarPara record a failure while Documento chooses
    // the final flag after all recipients.
    if (!flag.empty()) bd::MarcarEmailEnviado(c_.banco, arq_, d.numord, kUsuario, flag);
  }

  Envio EnviarPara(Documento_& d, const std::string& destinatario, const Configuracao& cfg) {
    Tela("OK", "E-mail: " + destinatario);
    Historico(d.numord, "E-mail: " + destinatario);
    Tela("OK", "Histórico gravado: " + d.numord + ". Número: " + d.nnf);
    if (!d.arquivos && !LocalizarArquivos(d)) return Envio::Parar;

    Tela("OK", "Arquivo a ser enviado via e-mail selecionado com sucesso: " + d.xml);
    Historico(d.numord, "Arquivo a ser enviado via e-mail selecionado com sucesso: " + d.xml);
    if (Existe(d.evento)) {
      Tela("OK", "Arquivo cancelamento a ser enviado via e-mail selecionado com sucesso: " + d.evento);
      Historico(d.numord, "Arquivo de cancelamento a ser enviado via e-mail selecionado com sucesso: " + d.evento);
    }
    Tela("OK", "Histórico gravado: " + d.numord + ". Número: " + d.nnf);

    cmd::TNFeCmd comando;
    // Parameters: recipient, XML path, 1 when a PDF folder is configured and 0 otherwise, C for a
    // cancelled document or nothing, and the event path, passed even when that file does not
    // exist.
    comando.SetComando("NFE.EnviarEmail(" + cmd::ParametroCitado(destinatario) + "," + cmd::ParametroCitado(d.xml) +
                       (Trim(c_.cfg.localPdf).empty() ? ",0," : ",1,") + (d.cancelado ? "C" : "") + "," +
                       cmd::ParametroCitado(d.evento) + ")");
    // Carries the per-document cfg copy, so the subjects with the number reach the dispatcher.
    cmd::ContextoComando cc{c_.motor, c_.banco, c_.logs, cfg, c_.danfe, d.numord, "S", kUsuario, c_.cfg.filial, arq_};
    try {
      c_.executar(cc, comando);
    } catch (const std::exception& e) {
      Tela("ERRO", "Numord: " + d.numord + ". " + UmaLinha(comando.Resposta()) + UmaLinha(e.what()));
      // An exception is shown on the memo only: no history, inconsistency or flag is written for
      // it.
      return Envio::Excecao;
    }
    const std::string resposta = UmaLinha(comando.Resposta());
    Tela("OK", "Numord: " + d.numord + ". " + resposta);
    if (resposta != kEnviado) {
      // Only a message that went out counts as mailed.
      const bool smtp = resposta.find("SMTP ERROR:") != std::string::npos;
      Falha(d, "E07", "",
            std::string("Erro ao enviar NFe via e-mail. Mensagem: ") + (smtp ? "Falha conexão SMTP." : "") + resposta);
      return Envio::Falhou;
    }
    AnexarArquivoLog(arq_, LinhaLog("OK", "E-mail enviado com sucesso para: " + destinatario + ". Arquivo: " + d.xml +
                                              (d.cancelado ? "  Arquivo Cancelamento: " + d.evento : "")));
    return Envio::Enviado;
  }

  ContextoFila& c_;
  std::string arq_, lista_;
};

}  // namespace

// Only year, month and day of local time are compared. Example: last report at 23:50, called at
// 00:05 the next day: the days differ, so the new time is stored and true returned. The first
// call, with nothing stored, is always true.
bool RelatorioNotasParadas::Devido() {
  const std::tm agora = relogio_ ? relogio_() : RelogioDoComputador();
  if (ultimo_ && ultimo_->tm_year == agora.tm_year && ultimo_->tm_mon == agora.tm_mon &&
      ultimo_->tm_mday == agora.tm_mday)
    return false;
  ultimo_ = agora;
  return true;
}

void ProcessarFilaEmail(ContextoFila& ctx, RelatorioNotasParadas& relatorio) {
  Email e(ctx);
  e.Relatorio(relatorio);
  e.Passar();
}

}  // namespace zeb::fila
