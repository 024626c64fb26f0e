/*
 * Runs one queued command by picking its handler from the method name, and holds the helpers the
 * handlers share along with the consultarnfe handler. ExecutarComando wraps the row context in an
 * Execucao. Execucao gives the handlers the log memos, the database steps (atomic block, history
 * line, error registration) and the document pipeline, which builds the document from the
 * database, serializes it, signs it and validates it. ConsultarNFe first reserves the per-key
 * consultation slot. It then queries SEFAZ with digest checking switched off and branches on the
 * answer. The engine's shared settings (Geral.FormaEmissao, Geral.ValidarDigest) and its event
 * batch are changed per command; scoped guards put the emission form and the digest flag back.
 */
#include "command/despachante.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "builder/gerar_nfe.hpp"
#include "command/despachante_interno.hpp"
#include "registro/registro.hpp"
#include "danfe/gerar_pdf.hpp"
#include "database/consultas_chave.hpp"
#include "database/operacoes.hpp"
#include "database/transacao.hpp"
#include "nfe/sefaz/envio.hpp"
#include "nfe/motor/motor.hpp"
#include "nfe/xml/validacao.hpp"
#include "nfe/xml/xml_writer.hpp"
#include "database/filiais.hpp"

namespace zeb::cmd {

bool FalhaDeComunicacao(const std::string& texto) {
  // Plain case-sensitive substring tests: a text containing any one of these, such as "Erro HTTP:
  // 503", counts as a communication failure.
  static const char* const kTextos[] = {"Inativo ou Inoperante tente novamente",
                                        "O tempo limite da operação foi atingido",
                                        "The operation timed out",
                                        "The connection with the server was reset",
                                        "Erro HTTP:",
                                        "Falha nao tratada"};
  for (const char* t : kTextos)
    if (texto.find(t) != std::string::npos) return true;
  return false;
}

// Lower-casing by bytes leaves "Ç"/"Ã" of an upper-case text as they are, so the accented
// letters are folded by hand as well.
std::string interno::MinusculasPt(std::string s) {
  s = zeb::Minusculas(s);
  // replace(p, 2, ...) takes each listed capital as two bytes, as these letters are in UTF-8. The
  // search resumes at p because the lower-case text put there no longer matches.
  static const std::pair<const char*, const char*> kPares[] = {{"Ç", "ç"}, {"Ã", "ã"}, {"Á", "á"}, {"É", "é"},
                                                               {"Í", "í"}, {"Ó", "ó"}, {"Ú", "ú"}, {"Õ", "õ"},
                                                               {"Ê", "ê"}, {"Ô", "ô"}, {"Â", "â"}};
  for (const auto& [de, para] : kPares)
    for (size_t p = s.find(de); p != std::string::npos; p = s.find(de, p)) s.replace(p, 2, para);
  return s;
}

bool Rejeicao(const std::string& motivo) {
  // Because the text is folded first, "Rejeição", "REJEIÇÃO" and "rejeicao" all match, with or
  // without the accents.
  const std::string m = interno::MinusculasPt(motivo);
  return m.find("rejeição") != std::string::npos || m.find("rejeicao") != std::string::npos;
}

bool Duplicidade(const std::string& motivo) {
  // Case-insensitive: "Duplicidade de NF-e" and "DUPLICIDADE DE NF-E" both match.
  return interno::MinusculasPt(motivo).find("duplicidade de nf-e") != std::string::npos;
}

namespace interno {

bool Comunicacao(const std::exception& e) {
  // A communication failure is either one of the two engine exception types or any message
  // recognised by FalhaDeComunicacao.
  return dynamic_cast<const nfe::EDFeExceptionTimeOut*>(&e) != nullptr ||
         dynamic_cast<const nfe::EDFeExceptionRespostaInvalida*>(&e) != nullptr || FalhaDeComunicacao(e.what());
}

namespace fs = std::filesystem;

std::string DataCurta(const nfe::DataHora& d) {
  if (d.Vazia()) return "";
  char b[32];
  // Gives dd/mm/yy hh:mm:ss. The year is taken modulo 100, so only its last two digits are
  // printed. An empty date gives "".
  std::snprintf(b, sizeof b, "%02d/%02d/%02d %02d:%02d:%02d", d.dia, d.mes, d.ano % 100, d.hora, d.minuto,
                d.segundo);
  return b;
}

std::string DataCurta(const std::string& iso) {
  if (iso.empty()) return "";
  // A text that does not parse as ISO is returned unchanged rather than dropped.
  auto d = nfe::DataHora::LerISO(iso);
  return d ? DataCurta(*d) : iso;
}

bd::DataHora ParaBanco(const nfe::DataHora& d) {
  // A value without a date part becomes nullopt, as does an ISO text that does not parse in the
  // overload below.
  if (!d.TemData()) return std::nullopt;
  return nfe::ParaTm(d);
}

bd::DataHora ParaBanco(const std::string& iso) {
  auto d = nfe::DataHora::LerISO(iso);
  return d ? ParaBanco(*d) : std::nullopt;
}

nfe::TInfEvento& NovoEvento(Execucao& x, const std::string& chave, nfe::TpcnTpEvento tipo) {
  auto& lote = x.ctx.motor.EventoNFe;
  // The batch is cleared, so each request carries exactly this one event with lot id 1. The
  // returned reference points into the batch and is valid only until the next Clear.
  lote.Clear();
  lote.idLote = 1;
  auto& e = lote.New().InfEvento;
  e.chave = chave;
  // The key begins with the two-digit state code and four date digits, so the issuer's 14-digit
  // CNPJ sits at offset 6. The state code is used only when those two characters are digits;
  // otherwise 0 is passed.
  e.CNPJ = chave.substr(6, 14);
  e.dhEvento = DataEvento(x.ctx.cfg, SoDigitos(chave.substr(0, 2)) ? std::stoi(chave.substr(0, 2)) : 0);
  e.tpEvento = tipo;
  return e;
}

nfe::DataHora DataEvento(const Configuracao& cfg, int cUF) {
  // With fuso set, the clock is moved back one hour before either path below uses it.
  std::time_t t = std::time(nullptr) - (cfg.fuso ? 3600 : 0);
  // The offset written beside it is the state table's, so the clock time is that zone's
  // too, not the machine's.
  if (cfg.tzantigo) return nfe::DataHoraTabelaUF(cUF, t);
  std::tm l{};
  // POSIX localtime_r: without tzantigo the time is the machine's local zone.
  localtime_r(&t, &l);
  return nfe::DataHora(l.tm_year + 1900, l.tm_mon + 1, l.tm_mday, l.tm_hour, l.tm_min, l.tm_sec);
}

FormaDoComando::FormaDoComando(nfe::TMotorNFe& m)
    : geral_(m.Configuracoes().Geral), salva_(geral_.FormaEmissao) {}
FormaDoComando::~FormaDoComando() { geral_.FormaEmissao = salva_; }
void FormaDoComando::DaChave(const std::string& chave, bool normal) {
  // Index 34 is the emission-form digit of the key; for a key with '9' there the form is 9. The
  // normal flag, or a key shorter than 35 characters, forces form 1.
  geral_.FormaEmissao = normal || chave.size() < 35 ? 1 : chave[34] - '0';
}

Execucao::Execucao(ContextoComando& c, TNFeCmd& m) : ctx(c), cmd(m) {
  // The branch list stays empty when no branch is configured.
  if (!c.filial.empty()) lista = bd::FormatarListaFiliais(c.filial);
}

Memo& Execucao::Criacao() { return ctx.logs.memos.mCriacao; }
Memo& Execucao::Contingencia() { return ctx.logs.memos.mContingencia; }
Memo& Execucao::Cancelamento() { return ctx.logs.memos.mCancelamento; }
Memo& Execucao::Inutilizacao() { return ctx.logs.memos.mInutilizacao; }

bool Execucao::ConsultarSemDigest() {
  // The guard below sets ValidarDigest back to true on every exit, including when Executar throws;
  // it does not restore whatever value the flag held before. The result is Executar's own.
  auto& geral = ctx.motor.Configuracoes().Geral;
  geral.ValidarDigest = false;
  struct Religar {
    nfe::ConfigGeral& g;
    ~Religar() { g.ValidarDigest = true; }
  } religar{geral};
  ctx.motor.AplicarConfiguracoes();
  return ctx.motor.WebServices.Consulta.Executar();
}

void Execucao::Tela(Memo& memo, const std::string& texto) {
  // Every screen line carries the row's Numord so that lines from different rows in a memo can be
  // told apart.
  memo.Adicionar(LinhaLog("OK", "Numord: " + ctx.numord + texto));
  ctx.banco.ProcessarMensagens();
}

bool Execucao::Atomico(const std::function<void()>& passos) {
  return bd::Atomicamente(ctx.banco, ctx.arqLog, ctx.numord, passos);
}

void Execucao::Historico(const std::string& texto) {
  bd::InserirHistorico(ctx.banco, ctx.arqLog, ctx.usuario, ctx.numord, texto);
}

void Execucao::Erro(Memo& tela, const std::string& titulo, const std::string& mensagem, const std::string& textoLog,
                    const std::string& codigo, const std::string& situacao) {
  // The same failure goes to the screen memo, as title and message, and to the log as an ERRO
  // line, together with the error code, situation code, branch list and tiponfe of the row.
  registro::RegistrarErro(ctx.banco, ctx.numord, tela, titulo, mensagem, LinhaLog("ERRO", "Numord: " + ctx.numord + textoLog),
                codigo, situacao, ctx.arqLog, ctx.usuario, lista, ctx.tiponfe);
}

std::string Execucao::ArquivoNFe(const std::string& chave) const {
  std::string pasta = ctx.motor.Configuracoes().Arquivos.PathSalvar;
  // A separator is added only when the folder is set and lacks one. An empty PathSalvar gives the
  // relative name "<chave>-nfe.xml".
  if (!pasta.empty() && pasta.back() != '/' && pasta.back() != '\\') pasta += '/';
  return pasta + chave + "-nfe.xml";
}

bool Execucao::GerarDocumento(const std::string& metodoBuilder, const std::string& codGeracao,
                              const std::string& sitGeracao, const std::string& codValidacao,
                              const std::string& sitValidacao, Memo& tela, const std::string& tituloBuilder,
                              const std::string& codSerializacao) {
  builder::ParametrosGerar p;
  p.metodo = metodoBuilder;
  p.numord = ctx.numord;
  // The environment is taken from the command's first parameter.
  p.tpAmb = cmd.Params(0);
  p.arqLog = ctx.arqLog;
  p.usuario = ctx.usuario;
  p.lista = lista;
  p.tiponfe = ctx.tiponfe;
  // Relative paths used by the builder resolve against the INI's folder, or against the working
  // directory when no INI is set.
  p.pastaBase = ctx.cfg.arqIni.empty() ? fs::current_path().string() : fs::path(ctx.cfg.arqIni).parent_path().string();
  p.respTec = {ctx.cfg.respTecCNPJ, ctx.cfg.respTecContato, ctx.cfg.respTecEmail, ctx.cfg.respTecFone};
  auto& motor = ctx.motor;
  // The four stages run in order and stop at the first failure, which is registered under its own
  // codes. A build failure has no exception text, so a fixed message points at the invoice tables.
  if (!builder::GerarNFeDoBanco(motor.NotasFiscais, motor.Configuracoes(), ctx.banco, p, Criacao(), Contingencia())) {
    const std::string m = "Erro ao gerar arquivo NFe. Mensagem: Verifique as tabelas referentes à nota fiscal eletrônica";
    Erro(tela, tituloBuilder, m, ". " + m, codGeracao, sitGeracao);
    return false;
  }
  // Before the serializer runs: its alerts are written in this format.
  motor.Configuracoes().Geral.FormatoAlerta = "Campo:%DESCRICAO% - %MSG%";
  try {
    Tela(tela, ". Gerando arquivo xml...");
    motor.NotasFiscais.GerarNFe();
    Tela(tela, ". Arquivo xml gerado com sucesso");
  } catch (const std::exception& e) {
    const std::string m = std::string("Erro ao gerar arquivo NFe. Mensagem: ") + e.what();
    // Serialization failures use codSerializacao, or codGeracao when that is empty, but always
    // with the generation situation.
    Erro(tela, "Erro ao gerar arquivo NFe.", m, ". " + m, codSerializacao.empty() ? codGeracao : codSerializacao,
         sitGeracao);
    return false;
  }
  try {
    // Signing comes before validation, so signing errors are also recorded under the validation
    // codes. Other exceptions are handed to RepassarCertificadoIndisponivel before being recorded.
    motor.Assinar();
    motor.Validar(false);
    Tela(tela, ". Arquivo xml validado com sucesso");
  } catch (const nfe::EValidacaoNFe& e) {
    const std::string m = "Erro ao validar arquivo NFe. Mensagem: " + e.ErroValidacaoCompleto;
    Erro(tela, "Erro ao validar arquivo NFe.", m, ". " + m, codValidacao, sitValidacao);
    return false;
  } catch (const std::exception& e) {
    RepassarCertificadoIndisponivel(e);
    const std::string m = std::string("Erro ao validar arquivo NFe. Mensagem: ") + e.what();
    Erro(tela, "Erro ao validar arquivo NFe.", m, ". " + m, codValidacao, sitValidacao);
    return false;
  }
  return true;
}

void Execucao::Reconsultar(const std::string& chave, const std::string& recibo, const std::string& origem,
                           bool pdfDesejado, const std::string& arquivo) {
  // Rewrites this command's text into a consultation and runs it through the dispatcher again with
  // the same context, so cmd afterwards holds the consultation's answer. The PDF flag "-1" is read
  // as true by Verdadeiro.
  cmd.SetComando("NFE.consultarnfe(" + chave + "," + recibo + "," + origem + "," + (pdfDesejado ? "-1" : "0") + "," +
                 arquivo + ")");
  ExecutarComando(ctx, cmd);
}

void Execucao::GerarPdf(const std::string& origem) {
  // Nothing is rendered without a DANFE renderer or a document loaded in the engine.
  if (!ctx.danfe || ctx.motor.NotasFiscais.Count() == 0) return;
  danfe::ParametrosGerarPDF p;
  p.numord = ctx.numord;
  p.pastaPdf = ctx.cfg.localPdf;
  p.origem = origem;
  p.localLogo = ctx.cfg.localLogo;
  p.logoDanfe = ctx.motor.Configuracoes().Geral.LogoDanfe;
  p.buscarReciboDpec = [this] {
    return bd::BuscarReciboDpec(ctx.banco, ctx.arqLog, ctx.numord, ctx.tiponfe, ctx.usuario);
  };
  danfe::GerarPDF(ctx.motor.NotasFiscais, *ctx.danfe, ctx.logs.memos, p);
}

// ---- consultarnfe

static bool Verdadeiro(const std::string& s) {
  const std::string t = Minusculas(Trim(s));
  // Trimmed and lower-cased first: "", "0", " FALSE ", "f" and "n" are false; anything else, such
  // as "-1" or "S", is true.
  return !t.empty() && t != "0" && t != "false" && t != "f" && t != "n";
}

void RegistrarConsultaAutorizada(Execucao& x, const std::string& chave, const std::string& recibo,
                                 const std::string& origem, bool pdf) {
  auto& ctx = x.ctx;
  const auto& cons = ctx.motor.WebServices.Consulta;
  // Only the origin "criacao" uses the creation memo and queue status "6"; every other origin uses
  // the contingency memo and "9".
  const bool criacao = origem == "criacao";
  const std::string protocolo = cons.Protocolo();
  // The DANFE first: a stop between the two never leaves an authorized document without
  // its PDF (an existing PDF is not rendered again).
  if (pdf) x.GerarPdf(criacao ? "criacao" : "contingencia");
  // Without a document in the engine the file is named after the key consulted.
  const std::string chaveArq =
      ctx.motor.NotasFiscais.Count() > 0 ? nfe::NumID(ctx.motor.NotasFiscais[0]) : cons.NFeChave();
  // History, protocol with the receipt time, queue status, e-mail flag and XML (type 1) are
  // written in one atomic block.
  x.Atomico([&] {
    x.Historico("Dados recuperados na SEFAZ ");
    bd::GravarProtocolo(ctx.banco, ctx.arqLog, ctx.numord, ctx.tiponfe, chave, protocolo, recibo, ctx.numord,
                        ParaBanco(cons.DhRecbto()), ctx.usuario);
    registro::FinalizarFila(ctx.banco, "NFe enviada com êxito", ctx.usuario, ctx.numord, ctx.tiponfe, x.lista,
                            ctx.arqLog, criacao ? "6" : "9");
    bd::MarcarEmailEnviado(ctx.banco, ctx.arqLog, ctx.numord, ctx.usuario, "1");
    bd::GravarXmlBanco(ctx.banco, ctx.arqLog, 1, ctx.numord, ctx.usuario, chave, ctx.tiponfe,
                       x.ArquivoNFe(chaveArq), ctx.cfg.salvarXmlBd);
  });
  x.Tela(criacao ? x.Criacao() : x.Contingencia(), ". Nota enviada com êxito. Protocolo: " + protocolo);
}

std::optional<std::string> ReservarConsulta(Execucao& x, const std::string& digitos) {
  auto& ctx = x.ctx;
  // A non-numeric numord skips the per-key limit entirely and the query goes ahead.
  if (!bd::ValorNumerico(ctx.numord)) return std::nullopt;
  const auto p =
      bd::ReservarConsultaChave(ctx.banco, ctx.arqLog, ctx.usuario, ctx.numord, ctx.tiponfe, digitos, x.Agora());
  if (p.permitida) return std::nullopt;
  // A refused reservation is written to the area log and returned, so the caller can show it and
  // answer with it instead of querying.
  const std::string linha = LinhaLog("Atenção", "Numord: " + ctx.numord + ". " + bd::MensagemConsultaAdiada(digitos, p));
  AnexarArquivoLog(ctx.arqLog, linha);
  return linha;
}

std::string RegistrarConsumoIndevido(Execucao& x, const std::string& digitos) {
  auto& ctx = x.ctx;
  // Marks the key as refused at the current time (Agora) so the one-hour wait is counted from now.
  bd::RegistrarConsumoIndevido(ctx.banco, ctx.arqLog, ctx.usuario, ctx.numord, digitos, x.Agora());
  const std::string linha = LinhaLog("Atenção", "Numord: " + ctx.numord + ". Consulta da chave " + digitos +
                                                    " recusada pela SEFAZ por consumo indevido (656): " +
                                                    ctx.motor.WebServices.Consulta.XMotivo() +
                                                    ". Nova consulta só depois de uma hora.");
  AnexarArquivoLog(ctx.arqLog, linha);
  return linha;
}

void RegistrarChaveDeOutroDocumento(Execucao& x, Memo& tela, const std::string& chave, const std::string& recibo,
                                    bool criacao) {
  const auto& cons = x.ctx.motor.WebServices.Consulta;
  const std::string t = "Erro ao recuperar protocolo[2]. A chave " + chave + " foi autorizada (protocolo " +
                        cons.Protocolo() + ") para outro documento: o digVal da SEFAZ (" + cons.protNFe().digVal +
                        ") difere do DigestValue desta NF-e (" + cons.DigestDocumento() + "). Recibo: " + recibo;
  // Uses the same codes as a rejection: N03/B for creation, T03/G otherwise.
  x.Erro(tela, "Erro ao recuperar protocolo.", "Erro. Mensagem: " + t, ". Mensagem: " + t, criacao ? "N03" : "T03",
         criacao ? "B" : "G");
}

void ConsultarNFe(Execucao& x) {
  auto& ctx = x.ctx;
  auto& cmd = x.cmd;
  auto& cons = ctx.motor.WebServices.Consulta;
  // Parameters: 0 key, 1 receipt, 2 origin, 3 PDF flag.
  const std::string chave = cmd.Params(0), recibo = cmd.Params(1), origem = cmd.Params(2);
  const bool criacao = origem == "criacao";
  Memo& tela = criacao ? x.Criacao() : x.Contingencia();

  // The slot is reserved on the digits only, so the same key written with separators shares one
  // slot.
  const std::string digitos = ApenasDigitos(chave);
  if (auto linha = ReservarConsulta(x, digitos)) {
    tela.Adicionar(*linha);
    cmd.SetResposta(*linha);
    return;
  }
  bool gravando = false;
  std::string protocolo;
  try {
    // A malformed key read from the ERP is this row's failure, not the cycle's.
    cons.NFeChave(chave);
    x.ConsultarSemDigest();
    protocolo = cons.Protocolo();
    // The answer text is set before any branch, so the 656 and rejection paths also leave the
    // consultation's fields in Resposta.
    cmd.SetResposta(cons.Msg() + kCrLf + "[CONSULTA]" + kCrLf + "Versao=" + cons.verAplic() + kCrLf +
                    "TpAmb=" + cons.TpAmb() + kCrLf + "VerAplic=" + cons.verAplic() + kCrLf +
                    "CStat=" + std::to_string(cons.cStat()) + kCrLf + "XMotivo=" + cons.XMotivo() + kCrLf +
                    "CUF=" + std::to_string(cons.cUF()) + kCrLf + "ChNFe=" + cons.NFeChave() + kCrLf +
                    "DhRecbto=" + DataCurta(cons.DhRecbto()) + kCrLf + "NProt=" + protocolo + kCrLf);
    // A 656 answer records only the consumption mark; nothing about the document is written.
    if (cons.cStat() == 656) {
      tela.Adicionar(RegistrarConsumoIndevido(x, digitos));
      return;
    }
    if (cons.DigestDivergente()) {
      RegistrarChaveDeOutroDocumento(x, tela, chave, recibo, criacao);
    } else if (Trim(protocolo).size() >= 2) {
      // Set before recording starts, so the catch below can tell that the failure came from the
      // recording step.
      gravando = true;
      RegistrarConsultaAutorizada(x, chave, recibo, origem, Verdadeiro(cmd.Params(3)));
    } else if (recibo != "99" && Rejeicao(cons.XMotivo())) {
      const std::string t = "Erro ao recuperar protocolo[0]. " + cons.XMotivo() + ". Recibo: " + recibo +
                            ". ChaveAcesso: " + chave;
      x.Erro(tela, "Erro ao recuperar protocolo.", "Erro. Mensagem: " + t, ". Mensagem: " + t, criacao ? "N03" : "T03",
             criacao ? "B" : "G");
    }
  } catch (const std::exception& ex) {
    RepassarCertificadoIndisponivel(ex);
    const std::string e = ex.what();
    const std::string prot = cons.Protocolo();
    // An exception whose text is a rejection, once a protocol is known, is not an error. The
    // protocol is written again without a receipt time only when recording had started.
    if (!prot.empty() && prot != "0" && Rejeicao(e)) {
      if (gravando)
        bd::GravarProtocolo(ctx.banco, ctx.arqLog, ctx.numord, ctx.tiponfe, chave, prot, "0", recibo, std::nullopt,
                            ctx.usuario);
      return;
    }
    const std::string segunda = ". Mensagem: Erro ao recuperar protocolo[1]. " + e + " Protocolo: " + prot +
                                ". Recibo: " + recibo + ". ChaveAcesso: " + chave;
    // Only creation-origin communication failures go under N12/A, with [41] when no protocol was
    // returned and [40] when one was. Everything else is a recovery error under N03/B or T03/G.
    if (criacao && Comunicacao(ex)) {
      const std::string m =
          std::string("Erro no webservice") + (prot.empty() || prot == "0" ? "[41]" : "[40]") + ". Mensagem: " + e;
      x.Erro(tela, "Erro no webservice enviar", m, ". " + m, "N12", "A");
    } else {
      x.Erro(tela, "Erro ao recuperar protocolo.", "Erro. Mensagem: Erro ao recuperar protocolo. " + e, segunda,
             criacao ? "N03" : "T03", criacao ? "B" : "G");
    }
  }
}

}  // namespace interno

void ExecutarComando(ContextoComando& ctx, TNFeCmd& cmd) {
  interno::Execucao x(ctx, cmd);
  ctx.banco.ProcessarMensagens();
  // Method names are compared in lower case, so "ConsultarNFe" and "consultarnfe" both dispatch.
  // contingencianfe reuses the creation handler with its contingency flag set.
  const std::string m = zeb::Minusculas(cmd.Metodo());
  if (m == "consultarnfe") return interno::ConsultarNFe(x);
  if (m == "cancelarnfe") return interno::CancelarNFe(x);
  if (m == "inutilizarnfe") return interno::InutilizarNFe(x);
  if (m == "criarenviarnfe") return interno::CriarEnviarNFe(x, false);
  if (m == "enviaremail") return interno::EnviarEmail(x);
  if (m == "contingencianfe") return interno::CriarEnviarNFe(x, true);
  if (m == "buscarprotocolonfe") return interno::BuscarProtocoloNFe(x);
  if (m == "cancelarinutilizarnfe") return interno::CancelarInutilizarNFe(x);
  if (m == "enviardpecnfe") return interno::EnviarDpecNFe(x);
  if (m == "enviarepecnfe") return interno::EnviarEpecNFe(x);
  if (m == "criararquivofsda") return interno::CriarArquivoFsda(x);
  // An unknown method is the only outcome raised here instead of recorded, and the message quotes
  // the full command text.
  throw std::runtime_error("Comando inválido (" + cmd.Comando() + ")");
}

}  // namespace zeb::cmd
