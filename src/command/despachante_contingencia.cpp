// enviarepecnfe, enviardpecnfe and criararquivofsda: a document issued while its
// authorizer is out of reach, registered as an EPEC event at the national environment,
// sent as a DPEC, or only written for the security form (FS-DA).
#include <filesystem>

#include "base/texto.hpp"
#include "command/despachante_interno.hpp"
#include "danfe/danfe_pdf.hpp"
#include "database/operacoes.hpp"
#include "nfe/motor/motor.hpp"
#include "nfe/sefaz/envio.hpp"
#include "registro/registro.hpp"

namespace zeb::cmd::interno {

namespace {

namespace fs = std::filesystem;

const std::string kEpecJaCadastrada = "Chave de acesso ja existe no cadastro de EPEC";
const std::string kDpecJaCadastrada = "Chave de acesso ja existe no cadastro de DPEC";

bool QuerPdf(const Execucao& x) { return !Trim(x.ctx.cfg.localPdf).empty(); }

std::string Resposta(const nfe::NotaFiscal& nota, const std::string& arquivo) {
  std::string r = "NFe criada em: " + arquivo;
  if (!Trim(nota.Alertas).empty()) r += std::string(kCrLf) + "Alertas:" + nota.Alertas;
  return r;
}

// Steps 1 and 2 shared by EPEC and DPEC: the document built, signed and validated, its key
// stored and its XML written to the event folder. False when a failure was recorded.
bool GerarDocumentoEvento(Execucao& x, std::string& chave, std::string& arquivo) {
  auto& ctx = x.ctx;
  if (!x.GerarDocumento("enviardpecnfe", "N05", "B", "D04", "B", x.Criacao(), "Erro ao gerar arquivo NFe [DPEC].",
                        "D05"))
    return false;
  auto& motor = ctx.motor;
  auto& nota = motor.NotasFiscais[0];
  chave = nfe::NumID(nota);
  const auto& arqs = motor.Configuracoes().Arquivos;
  std::string pasta = arqs.PathEvento.empty() ? arqs.PathSalvar : arqs.PathEvento;
  arquivo = (fs::path(pasta) / (chave + "-nfe.xml")).string();
  bd::GravarProtocolo(ctx.banco, ctx.arqLog, ctx.numord, ctx.tiponfe, chave, "0", "0", ctx.numord, std::nullopt,
                      ctx.usuario);
  if (arqs.Salvar) {
    fs::create_directories(fs::path(arquivo).parent_path());
    motor.NotasFiscais.GravarXML(0, arquivo);
    x.Historico("Sucesso ao salvar arquivo " + arquivo);
    x.Tela(x.Criacao(), ". Sucesso ao salvar arquivo " + arquivo);
  }
  x.cmd.SetResposta(Resposta(nota, arquivo));
  return true;
}

// The DANFE of a registered document carries the receipt in its protocol box.
void PdfComRecibo(Execucao& x, const std::string& texto) {
  if (!QuerPdf(x)) return;
  auto* danfe = x.ctx.danfe;
  if (danfe) danfe->Protocolo = texto;
  x.GerarPdf("dpec");
  // The receipt belongs to this document only.
  if (danfe) danfe->Protocolo.clear();
}

std::string Dec2(const nfe::Fixed4& v) { return v.Formatar(2); }

// The EPEC event of the document held by the engine.
void MontarEventoEpec(Execucao& x, const std::string& chave) {
  const nfe::TNFe& n = x.ctx.motor.NotasFiscais[0].NFe;
  auto& ev = NovoEvento(x, chave, nfe::TpcnTpEvento::teEPECNFe);
  ev.cOrgao = 91;  // the national environment
  ev.dhEvento = DataEvento(x.ctx.cfg, ev.cOrgao);
  ev.nSeqEvento = 1;
  auto& d = ev.detEvento;
  d.cOrgaoAutor = n.Ide.cUF;
  d.tpAutor = 1;  // the issuing company
  d.verAplic = n.Ide.verProc;
  d.dhEmi = n.Ide.dEmi;
  d.tpNF = n.Ide.tpNF == nfe::TTipoNFe::tnSaida ? 1 : 0;
  d.IE = n.Emit.IE;
  d.dest.UF = n.Dest.EnderDest.UF;
  d.dest.CNPJCPF = n.Dest.CNPJCPF;
  d.dest.idEstrangeiro = n.Dest.idEstrangeiro;
  const std::string ie = Trim(n.Dest.IE);
  if (!ie.empty() && Maiusculas(ie) != "ISENTO") d.dest.IE = ie;
  d.vNF = Dec2(n.Total.ICMSTot.vNF);
  d.vICMS = Dec2(n.Total.ICMSTot.vICMS);
  d.vST = Dec2(n.Total.ICMSTot.vST);
}

// An error while registering: the web service out of reach ("A"), the key already
// registered ("H": `jaCadastrada` in the message; empty, never) or any other failure ("B").
void FalhaDoRegistro(Execucao& x, Memo& tela, const std::exception& ex, const std::string& marcaWs,
                     const std::string& forma, const std::string& jaCadastrada) {
  const std::string e = ex.what();
  if (Comunicacao(ex)) {
    x.Erro(tela, "Erro no webservice.", "Erro no webservice[" + marcaWs + "]. Mensagem: " + e, "N08", "A");
    return;
  }
  const std::string titulo = "Erro ao enviar NFE [" + forma + "].";
  const bool ja = !jaCadastrada.empty() && e.find(jaCadastrada) != std::string::npos;
  x.Erro(tela, titulo, titulo + " Mensagem: " + e, "D06", ja ? "H" : "B");
}

}  // namespace

void EnviarEpecNFe(Execucao& x) {
  auto& ctx = x.ctx;
  Memo& tela = x.Criacao();
  std::string chave, arquivo;
  if (!GerarDocumentoEvento(x, chave, arquivo)) return;
  auto& motor = ctx.motor;
  // An error of the inner steps (after the answer was read) is never the "already
  // registered" refusal.
  bool interno = false;
  try {
    MontarEventoEpec(x, chave);
    motor.AplicarConfiguracoes();
    motor.EnviarEvento(1);
    const auto& ret = motor.EventoNFe.Evento[0].RetInfEvento;
    const int status = ret.cStat;
    if (status != 135 && status != 128 && status != 573 && status != 136) {
      std::string pendentes;
      if (status == 142)
        for (const auto& k : ret.chNFePend) pendentes += (pendentes.empty() ? "" : " - ") + k;
      const std::string t = std::to_string(status) + " " + ret.xMotivo + " Chaves Pendentes: " + pendentes;
      x.Erro(tela, "Erro ao enviar EPEC.", "Erro ao enviar EPEC." + t, ". Erro ao enviar EPEC. " + t, "C03", "B");
      return;
    }
    const auto& lote = motor.WebServices.EnvEvento.EventoRetorno();
    x.cmd.SetResposta(std::string("[EPEC]") + kCrLf + "Versao=" + ret.verAplic + kCrLf +
                      "TpAmb=" + (ret.tpAmb.empty() ? lote.tpAmb : ret.tpAmb) + kCrLf +
                      "CStat=" + std::to_string(status) + kCrLf + "XMotivo=" + ret.xMotivo + kCrLf +
                      "ChNFe=" + ret.chNFe + kCrLf + "DhRecbto=" + DataCurta(ret.dhRegEvento) + kCrLf +
                      "NProt=" + ret.nProt + kCrLf);
    interno = true;
    const std::string protocolo = Trim(ret.nProt);
    if ((status == 135 || status == 128 || status == 136 || status == 155) && !protocolo.empty()) {
      // The DANFE before the outcome: a stop between the two never leaves a registered
      // document without its PDF.
      PdfComRecibo(x, protocolo + " " + DataCurta(ret.dhRegEvento));
      x.Atomico([&] {
        bd::GravarReciboDpec(ctx.banco, ctx.arqLog, ctx.numord, ctx.tiponfe, "EPEC-" + protocolo,
                             ParaBanco(ret.dhRegEvento), ctx.usuario);
        registro::FinalizarFila(ctx.banco, "NFe enviada com êxito", ctx.usuario, ctx.numord, ctx.tiponfe, x.lista,
                                ctx.arqLog, "6");
        bd::GravarXmlBanco(ctx.banco, ctx.arqLog, 4, ctx.numord, ctx.usuario, chave, ctx.tiponfe, arquivo,
                           ctx.cfg.salvarXmlBd);
      });
      x.Tela(tela, ". Nota enviada com êxito. Protocolo: " + protocolo);
    } else {
      // Already registered (573) or answered without protocol: nothing changes; the row
      // stays in progress for the recovery.
      const std::string linha =
          LinhaLog("Atenção", "Numord: " + ctx.numord + ". EPEC sem novo registro: " + std::to_string(status) + " " +
                                  ret.xMotivo + ". A nota fica em processamento. Chave: " + chave);
      AnexarArquivoLog(ctx.arqLog, linha);
      tela.Adicionar(linha);
    }
  } catch (const std::exception& ex) {
    FalhaDoRegistro(x, tela, ex, "EPEC", "EPEC", interno ? "" : kEpecJaCadastrada);
  }
}

void EnviarDpecNFe(Execucao& x) {
  auto& ctx = x.ctx;
  Memo& tela = x.Criacao();
  std::string chave, arquivo;
  if (!GerarDocumentoEvento(x, chave, arquivo)) return;
  auto& motor = ctx.motor;
  auto& env = motor.WebServices.Enviar;
  try {
    env.Lote(ctx.numord);
    env.Sincrono(ctx.cfg.sincrono);
    motor.AplicarConfiguracoes();
    const bool ok = env.Executar();
    const std::string recibo = Trim(env.Recibo());
    x.cmd.SetResposta(env.Msg() + kCrLf + "[DPEC]" + kCrLf + "Versao=" + env.verAplic() + kCrLf +
                      "TpAmb=" + env.tpAmb() + kCrLf + "VerAplic=" + env.verAplic() + kCrLf +
                      "CStat=" + std::to_string(env.cStat()) + kCrLf + "XMotivo=" + env.xMotivo() + kCrLf +
                      "DhRegDPEC=" + DataCurta(env.dhRecbto()) + kCrLf + "nRegDPEC=" + recibo + kCrLf);
    if (ok && !recibo.empty()) {
      // The receipt alone: with its date it would not fit the ERP's column (its date
      // goes to dhrecibodpec).
      PdfComRecibo(x, recibo + " " + DataCurta(env.dhRecbto()));
      x.Atomico([&] {
        bd::GravarReciboDpec(ctx.banco, ctx.arqLog, ctx.numord, ctx.tiponfe, recibo, ParaBanco(env.dhRecbto()),
                             ctx.usuario);
        registro::FinalizarFila(ctx.banco, "NFe enviada com êxito", ctx.usuario, ctx.numord, ctx.tiponfe, x.lista,
                                ctx.arqLog, "6");
        bd::GravarXmlBanco(ctx.banco, ctx.arqLog, 9, ctx.numord, ctx.usuario, chave, ctx.tiponfe, arquivo,
                           ctx.cfg.salvarXmlBd);
      });
      x.Tela(tela, ". Nota enviada com êxito. Protocolo: " + recibo);
      return;
    }
    const std::string t = "Nota não confirmada pela SEFAZ[7]. " + env.xMotivo();
    x.Erro(tela, "Nota não confirmada pela SEFAZ.", "Erro. Mensagem: " + t, ". Mensagem: " + t,
           std::to_string(env.cStat()), env.xMotivo().find(kDpecJaCadastrada) != std::string::npos ? "H" : "B");
  } catch (const std::exception& ex) {
    FalhaDoRegistro(x, tela, ex, "24", "DPEC", kDpecJaCadastrada);
  }
}

void CriarArquivoFsda(Execucao& x) {
  auto& ctx = x.ctx;
  if (!x.GerarDocumento("criarenviarnfe", "N05", "B", "N04", "B", x.Criacao())) return;
  auto& motor = ctx.motor;
  auto& nota = motor.NotasFiscais[0];
  const std::string chave = nfe::NumID(nota);
  fs::path pasta(x.cmd.Params(1));
  // The month of emission, from the key.
  if (motor.Configuracoes().Arquivos.SepararPorMes && chave.size() == 44)
    pasta /= "20" + chave.substr(2, 2) + chave.substr(4, 2);
  const std::string arquivo = (pasta / (chave + "-nfe.xml")).string();
  fs::create_directories(pasta);
  motor.NotasFiscais.GravarXML(0, arquivo);
  x.Tela(x.Criacao(), ". Sucesso ao salvar arquivo " + arquivo);
  x.Atomico([&] {
    x.Historico("Sucesso ao salvar arquivo " + arquivo);
    bd::GravarProtocolo(ctx.banco, ctx.arqLog, ctx.numord, ctx.tiponfe, chave, "0", "0", ctx.numord, std::nullopt,
                        ctx.usuario);
    bd::GravarXmlBanco(ctx.banco, ctx.arqLog, 10, ctx.numord, ctx.usuario, chave, ctx.tiponfe, arquivo,
                       ctx.cfg.salvarXmlBd);
    registro::FinalizarFila(ctx.banco, "NFe gerada FS-DA", ctx.usuario, ctx.numord, ctx.tiponfe, x.lista,
                            ctx.arqLog, "6");
  });
  x.cmd.SetResposta(Resposta(nota, arquivo));
}

}  // namespace zeb::cmd::interno
