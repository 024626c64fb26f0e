// The CC-e e-mail processor: each registered letter not mailed yet goes, with the event
// file SEFAZ registered, to the customer of its document.
#include <ctime>
#include <filesystem>

#include "base/texto.hpp"
#include "database/banco.hpp"
#include "database/comando.hpp"
#include "database/operacoes.hpp"
#include "database/operacoes_email.hpp"
#include "email/smtp.hpp"
#include "nfe/modelo/chave.hpp"
#include "nfe/motor/motor.hpp"
#include "queue/carta_correcao.hpp"
#include "queue/email_comum.hpp"
#include "queue/selecao.hpp"

namespace zeb::fila {
namespace {

namespace fs = std::filesystem;

const std::string kUsuario = "1";


// The condition-of-use text of the CC-e in its four lines (before "I - ", "II - " and "III - ").
std::vector<std::string> CondicaoDeUsoEmLinhas() {
  // Cuts at the first occurrence of each marker and relies on them appearing in the order I, II,
  // III; each piece after the first begins with its own marker.
  const std::string t = nfe::kCondicaoUsoCCe;
  const size_t i1 = t.find("I - "), i2 = t.find("II - "), i3 = t.find("III - ");
  return {t.substr(0, i1), t.substr(i1, i2 - i1), t.substr(i2, i3 - i2), t.substr(i3)};
}

// One instance per pass; arq_ is the CC-e log file and lista_ the branch list given to
// SelecionarCartasEmail.
class EmailCartas {
 public:
  explicit EmailCartas(ContextoFila& c)
      : c_(c), arq_(c.logs.arquivos.arqLogCartaCorrecao), lista_(ListaDoFiltro(c.cfg.filial)) {}

  void Passar() {
    try {
      ParaCadaLinha(c_.banco, c_.banco.Sql().SelecionarCartasEmail(lista_), [this](const bd::Linha& l) { Carta(l); });
    } catch (const std::exception& e) {
      // The mail of the letters never stops the cycle.
      c_.logs.GravarLog(AreaLog::CartaCorrecao, "ERRO",
                        "Erro ao enviar e-mail de carta de correção: " + UmaLinha(bd::MensagemErro(e)));
    }
  }

 private:
  zeb::Memo& Memo() { return c_.logs.memos.mCartaCorrecao; }
  void Historico(const std::string& numord, const std::string& texto) {
    bd::InserirHistorico(c_.banco, arq_, kUsuario, numord, texto);
  }

  void Marcar(const std::string& valor, const std::string& oid) {
    // The SQL is built before the OID check so the log line can show it whichever step fails; a
    // non-numeric OID raises here and is logged like a database error, never passed to the caller.
    const std::string sql = c_.banco.Sql().MarcarEmailCarta(valor, oid);
    try {
      if (!bd::ValorNumerico(oid)) throw std::runtime_error(bd::MensagemValorInvalido("OID", oid));
      bd::Executar(c_.banco, sql);
    } catch (const std::exception& e) {
      AnexarArquivoLog(arq_, "Erro ao tentar ajustar email da Carta de Correção Script:" + sql + ".Erro: " +
                                 UmaLinha(bd::MensagemErro(e)));
    }
  }

  void Carta(const bd::Linha& l) {
    const std::string numnota = Trim(l.Texto("NUMNOTA")), chave = Trim(l.Texto("CHAVENFE")), nome = l.Texto("NOME"),
                      codigo = Trim(l.Texto("CODIGO")), numord = Trim(l.Texto("NUMORD")), oid = Trim(l.Texto("OID")),
                      protocolo = Trim(l.Texto("PROTOCOLO"));
    // Without a registration date the month and date text stay empty; the empty month is dropped
    // from the folder search and the body shows an empty date.
    const auto registro = l.Data("DATAPROTOCOLO");
    std::string mesRegistro, dataRegistro;
    if (registro) {
      char b[16];
      std::strftime(b, sizeof b, "%Y%m", &*registro);
      mesRegistro = b;
      dataRegistro = bd::DataHoraTexto(*registro);
    }
    // TIPO 1 asks for the customer address with 1, any other value with 0.
    std::string destinos = bd::BuscarEmailCliente(c_.banco, arq_, l.Inteiro("TIPO") == 1 ? 1 : 0, kUsuario, numord);
    const std::string assunto = "Carta correção: " + numnota;
    // The engine saved the event under the month it was registered in, which may be later
    // than the document's. A key that is not 44 digits names no file: the letter goes
    // without it, as when the file is missing.
    const std::string arquivo =
        nfe::ChaveComFormato(chave)
            ? LocalizarArquivoSalvo(PastaEventos(c_.motor.Configuracoes()), ArquivoEventoCCe(chave, codigo),
                                    c_.cfg.pastaMensal, {mesRegistro, MesAtual(), MesDaChave(chave)})
            : std::string();
    std::vector<std::string> corpo = {"Nota Fiscal : " + numnota + " foi corrigida conforme arquivo XML anexo",
                                      "",
                                      "Nota Fiscal: " + numnota,
                                      "Chave NFe: " + chave,
                                      "Protocolo: " + protocolo,
                                      "Data Protocolo: " + dataRegistro,
                                      "Correção: " + l.Texto("CORRECAO"),
                                      ""};
    for (auto& linha : CondicaoDeUsoEmLinhas()) corpo.push_back(linha);

    // The memo and history show the addresses before the audit address is added below.
    const std::string texto = "Enviando e-mail Carta Correção nº: " + nome + ". Nota Fiscal : " + numnota +
                              " - Email: " + destinos + " - Arquivo:" + arquivo;
    Memo().Adicionar(LinhaLog("OK", texto));
    Historico(numord, texto);
    const std::string auditoria = Trim(c_.cfg.emailAuditoria);
    if (!auditoria.empty() && !ContemEndereco(destinos, auditoria)) destinos = AcrescentarEndereco(destinos, auditoria);

    std::error_code ec;
    // Attached only when the file exists; otherwise the letter goes without attachment, while the
    // texts above still show the path built.
    const std::string anexo = fs::is_regular_file(arquivo, ec) ? arquivo : std::string();
    // Addresses are tried in order; the first that raises marks 2 and ends the letter, so later
    // addresses get nothing while earlier ones have already received it.
    for (const auto& d : DividirDestinatarios(destinos)) {
      try {
        EnviarEmailSMTP(ServidorSmtpDe(c_.cfg), corpo, anexo, "", "", assunto, d);
      } catch (const std::exception& e) {
        Marcar("2", oid);
        Memo().Adicionar("[" + CarimboTempo() + " ERROR] E-mail não enviado enviado Carta Correção nº: " + nome);
        Historico(numord, "E-mail não enviado Carta Correção nº: " + nome);
        // Why, which the lines above do not tell.
        c_.logs.GravarLog(AreaLog::CartaCorrecao, "ERRO", "E-mail para " + d + ": " + UmaLinha(e.what()));
        return;
      }
    }
    // Reached when every address went out, and also when the list is empty, which marks 1 without
    // any sending.
    Marcar("1", oid);
    Memo().Adicionar(LinhaLog("OK", "E-mail enviado Carta Correção nº: " + nome));
    Historico(numord, "E-mail enviado Carta Correção nº: " + nome);
  }

  ContextoFila& c_;
  std::string arq_, lista_;
};

}  // namespace

void ProcessarEmailCartasCorrecao(ContextoFila& ctx) { EmailCartas(ctx).Passar(); }

}  // namespace zeb::fila
