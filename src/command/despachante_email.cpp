// enviaremail: one document mailed to one recipient, with its XML, its DANFE and, for a
// cancelled note, the cancellation event. Nothing is recorded here: the answer text tells
// the e-mail processor what happened.
#include <filesystem>

#include "command/despachante_interno.hpp"
#include "danfe/gerar_pdf.hpp"
#include "database/operacoes.hpp"
#include "email/smtp.hpp"
#include "nfe/motor/motor.hpp"

namespace zeb::cmd::interno {
namespace {

namespace fs = std::filesystem;

bool Existe(const std::string& arquivo) {
  std::error_code ec;
  return !arquivo.empty() && fs::is_regular_file(arquivo, ec);
}

// The DANFE of the loaded document: the PDF already on disk, or a new one when there is none
// or the note is cancelled (then it carries the cancellation mark). The document's own logo
// (logodanfe of the last document read) wins over the configured one.
std::string Danfe(Execucao& x, bool cancelada) {
  auto& ctx = x.ctx;
  if (!ctx.danfe) return "";
  danfe::TNFeDANFEPdf& d = *ctx.danfe;
  const nfe::TNFe& nfe = ctx.motor.NotasFiscais[0].NFe;
  // The receipt and the mark belong to this document only.
  struct Restaurar {
    danfe::TNFeDANFEPdf& d;
    std::string protocolo;
    bool cancelada;
    ~Restaurar() {
      d.Protocolo = protocolo;
      d.NFeCancelada = cancelada;
    }
  } restaurar{d, d.Protocolo, d.NFeCancelada};
  if (d.Protocolo.empty() && nfe.Ide.tpEmis == nfe::TTipoEmissao::teDPEC)
    d.Protocolo = bd::BuscarReciboDpec(ctx.banco, ctx.arqLog, ctx.numord, ctx.tiponfe, ctx.usuario);
  const std::string arquivo = danfe::ArquivoPDF(d, nfe, ctx.cfg.localPdf);
  if (!Existe(arquivo) || cancelada) {
    d.Configuracao.Logo = danfe::EscolherLogo(ctx.motor.Configuracoes().Geral.LogoDanfe, ctx.cfg.localLogo);
    d.NFeCancelada = cancelada;
    d.ImprimirDANFEPDF(nfe, arquivo);
  }
  return arquivo;
}

}  // namespace

void EnviarEmail(Execucao& x) {
  auto& ctx = x.ctx;
  auto& cmd = x.cmd;
  const std::string destinatario = cmd.Params(0), xml = cmd.Params(1), evento = cmd.Params(4);
  const bool cancelada = cmd.Params(3) == "C";
  if (!Existe(xml)) {
    cmd.SetResposta("Arquivo " + xml + " não encontrado.");
    return;
  }
  auto& notas = ctx.motor.NotasFiscais;
  notas.Clear();
  try {
    if (!notas.LoadFromFile(xml)) throw std::runtime_error("nenhuma NF-e no arquivo");
  } catch (const std::exception& e) {
    // A file that cannot be read is not mailed, and the answer says so.
    notas.Clear();
    cmd.SetResposta("Arquivo " + xml + " inválido: " + e.what());
    return;
  }
  std::string pdf;
  if (cmd.Params(2) == "1") {
    try {
      pdf = Danfe(x, cancelada);
    } catch (const std::exception& e) {
      cmd.SetResposta(std::string("Erro ao criar o arquivo  ") + e.what());
      return;
    }
  }
  const std::string anexo = cancelada && Existe(evento) ? evento : std::string();
  const bool textoCancelado = cancelada && !ctx.cfg.assuntoEmailCancelado.empty();
  const auto& linhas = textoCancelado ? ctx.cfg.mensagemCancelado : ctx.cfg.mensagem;
  std::optional<std::vector<std::string>> corpo;
  if (!linhas.empty()) corpo = linhas;
  try {
    EnviarEmailSMTP(ServidorSmtpDe(ctx.cfg), corpo, anexo, pdf, xml,
                    textoCancelado ? ctx.cfg.assuntoEmailCancelado : ctx.cfg.assuntoEmail, destinatario);
    cmd.SetResposta("Email enviado com sucesso");
  } catch (const std::exception& e) {
    cmd.SetResposta(std::string("Erro ao enviar email. ") + e.what());
  }
}

}  // namespace zeb::cmd::interno
