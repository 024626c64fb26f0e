#include "queue/carta_correcao.hpp"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>

#include "base/texto.hpp"
#include "command/despachante_interno.hpp"
#include "database/banco.hpp"
#include "database/comando.hpp"
#include "database/operacoes.hpp"
#include "database/transacao.hpp"
#include "database/operacoes_email.hpp"
#include "nfe/motor/motor.hpp"
#include "queue/email_comum.hpp"
#include "queue/selecao.hpp"

namespace zeb::fila {
namespace {

namespace fs = std::filesystem;

const std::string kUsuario = "1";
const std::string kPrefixoTentativa = "Tentativa ";


// Values written unquoted into the statements.
const std::string& Numero(const std::string& campo, const std::string& valor) {
  if (!bd::ValorNumerico(valor)) throw std::runtime_error(bd::MensagemValorInvalido(campo, valor));
  return valor;
}

// Sendings already made of a letter left without answer, as its observation tells them;
// at least the first.
int TentativasFeitas(const std::string& observacao) {
  if (observacao.rfind(kPrefixoTentativa, 0) != 0) return 1;
  std::string n;
  for (size_t i = kPrefixoTentativa.size(); i < observacao.size() && observacao[i] >= '0' && observacao[i] <= '9'; ++i)
    n += observacao[i];
  return n.empty() || n.size() > 3 ? 1 : std::max(1, std::stoi(n));
}

std::string ObservacaoSemResposta(int tentativa, const std::string& motivo) {
  return kPrefixoTentativa + std::to_string(tentativa) + " de " + std::to_string(kTentativasCarta) + " falhou: " +
         motivo;
}

// Why the last sending failed, as ObservacaoSemResposta wrote it.
std::string MotivoAnterior(const std::string& observacao) {
  const auto p = observacao.find(" falhou: ");
  return observacao.rfind(kPrefixoTentativa, 0) == 0 && p != std::string::npos ? observacao.substr(p + 9) : "";
}

struct Carta {
  std::string oid, codigo, correcao, chave, numord, nome, tipo, observacao;

  static Carta De(const bd::Linha& l) {
    Carta c;
    c.oid = Trim(l.Texto("OID"));
    c.codigo = Trim(l.Texto("CODIGO"));
    c.correcao = l.Texto("CORRECAO");
    c.chave = ApenasDigitos(Trim(l.Texto("CHAVENFE")));
    c.numord = std::to_string(l.Inteiro("TWNUMORDNFS"));
    c.nome = l.Texto("NOME");
    c.tipo = Trim(l.Texto("TIPO"));
    if (l.Existe("OBSERVACAO")) c.observacao = l.Texto("OBSERVACAO");
    return c;
  }
  std::string Arquivo(long long seq) const { return ArquivoEventoCCe(chave, std::to_string(seq)); }
};

class Cartas {
 public:
  explicit Cartas(ContextoFila& c)
      : c_(c), arq_(c.logs.arquivos.arqLogCartaCorrecao), lista_(ListaDoFiltro(c.cfg.filial)) {}

  void Passar() {
    std::string numord;  // of the letter at hand, for the closing error line
    auto cada = [&](void (Cartas::*tratar)(const Carta&)) {
      return [this, &numord, tratar](const bd::Linha& l) {
        if (c_.exigirCertificado) ExigirCertificado(c_.motor);
        const Carta c = Carta::De(l);
        numord = c.numord;
        // A certificate out of reach (token removed, wrong PIN) stops the cycle before the letter is taken.
        c_.motor.SSL.ConferirCertificado();
        (this->*tratar)(c);
        Fim(c);
      };
    };
    try {
      // Letters left without answer first: one of them may hold the sequence a new letter
      // of the same document would otherwise take.
      const auto& d = c_.banco.Sql();
      ParaCadaLinha(c_.banco, d.SelecionarCartasSemResposta(lista_, kMinutosCartaSemResposta), cada(&Cartas::Retomar));
      ParaCadaLinha(c_.banco, d.SelecionarCartasCorrecao(lista_), cada(&Cartas::Nova));
    } catch (const nfe::ECertificadoIndisponivel&) {
      throw;  // no letter's failure: processing stops until the certificate is back
    } catch (const std::exception& e) {
      const std::string m = UmaLinha(bd::MensagemErro(e));
      Memo().Adicionar("[" + CarimboTempo() + " Erro - " + m);
      if (!numord.empty()) Historico(numord, "Carta Correção: Erro - " + m);
    }
  }

 private:
  zeb::Memo& Memo() { return c_.logs.memos.mCartaCorrecao; }
  void Tela(const std::string& nivel, const std::string& texto) { Memo().Adicionar(LinhaLog(nivel, texto)); }
  void Historico(const std::string& numord, const std::string& texto) {
    bd::InserirHistorico(c_.banco, arq_, kUsuario, numord, texto);
  }
  // The same text on the memo (with level) and in the history.
  void Relatar(const Carta& c, const std::string& nivel, const std::string& texto) {
    Tela(nivel, texto);
    Historico(c.numord, texto);
  }
  std::string Rotulo(const Carta& c) const { return c.nome + ". NumOrd: " + c.numord; }

  void Fim(const Carta& c) {
    Memo().Adicionar(LinhaSemNivel("Carta Correção: FIM"));
    Historico(c.numord, "Carta Correção: FIM");
  }

  long long Sequencia(const std::string& sql) {
    auto l = bd::PrimeiraLinha(c_.banco, sql);
    const std::string seq = l ? Trim(l->Texto("SEQ")) : "0";
    if (!SoDigitos(seq) || seq.size() > 15) throw std::runtime_error("Sequência de carta de correção inválida: " + seq);
    return std::stoll(seq);
  }
  // One past the letters registered and past those left without answer: a letter that
  // got no answer may yet be registered under its sequence, which a new letter must not
  // take.
  long long ProximaSequencia(const Carta& c) {
    const auto& d = c_.banco.Sql();
    const std::string& numord = Numero("numord", c.numord);
    return std::max(Sequencia(d.SequenciaCartaCorrecao(numord)), Sequencia(d.SequenciaCartaSemResposta(numord))) + 1;
  }

  void Nova(const Carta& c) {
    Relatar(c, "OK", "Carta Correção selecionada para envio envio: " + Rotulo(c));
    const long long seq = ProximaSequencia(c);
    // Another instance may have taken the letter since the selection.
    if (bd::Executar(c_.banco, c_.banco.Sql().ReivindicarCartaCorrecao(Numero("OID", c.oid))) == 0) return;
    bd::AtualizarItemCarta(c_.banco, arq_, c.oid, std::to_string(seq), "");
    Enviar(c, seq, 1);
  }

  // A letter left in 35912: registered after all, sent again, or given up.
  void Retomar(const Carta& c) {
    Relatar(c, "OK", "Carta Correção sem resposta da SEFAZ retomada: " + Rotulo(c));
    if (bd::Executar(c_.banco, c_.banco.Sql().RetomarCartaCorrecao(Numero("OID", c.oid), kMinutosCartaSemResposta)) == 0)
      return;
    const int feitas = TentativasFeitas(c.observacao);
    const long long seq = SoDigitos(c.codigo) && c.codigo.size() <= 2 ? std::stoll(c.codigo) : ProximaSequencia(c);
    std::optional<nfe::TProcEventoNFe> registrado;
    try {
      registrado = Registrado(c, seq);
    } catch (const nfe::ECertificadoIndisponivel&) {
      throw;
    } catch (const std::exception& e) {
      // Nothing is known: the letter waits, its count of sendings unchanged.
      return Aguardar(c, feitas, e);
    }
    if (registrado) {
      Resultado(c, seq, registrado->cStat, registrado->xMotivo, registrado->nProt, registrado->dhRegEvento,
                SalvarEvento(c, seq, registrado->XML));
      return;
    }
    if (feitas >= kTentativasCarta) {
      const std::string m =
          "Carta não registrada após " + std::to_string(feitas) + " tentativas: " + MotivoAnterior(c.observacao);
      GravarProtocolo(c, "", "35915", "");
      bd::AtualizarItemCarta(c_.banco, arq_, c.oid, "", m);
      Relatar(c, "Erro", "Carta Correção: " + Rotulo(c) + " Motivo: " + m);
      return;
    }
    Enviar(c, seq, feitas + 1);
  }

  // The event of the letter's sequence as SEFAZ holds it, when registered with this
  // letter's text (another letter under the same sequence is not this one's registration).
  std::optional<nfe::TProcEventoNFe> Registrado(const Carta& c, long long seq) {
    auto& cons = c_.motor.WebServices.Consulta;
    c_.motor.NotasFiscais.Clear();
    cons.NFeChave(c.chave);
    cons.Executar();
    // Only an answer about the document itself tells whether the letter is there (656 or
    // a refusal of the request tells nothing).
    static const int kConclusivos[] = {100, 101, 110, 150, 151, 155, 217, 301, 302};
    if (std::find(std::begin(kConclusivos), std::end(kConclusivos), cons.cStat()) == std::end(kConclusivos))
      throw std::runtime_error("Consulta da nota sem resposta sobre ela: " + std::to_string(cons.cStat()) + " " +
                               cons.XMotivo());
    for (const auto& ev : cons.procEventoNFe()) {
      const std::string n = Trim(ev.nSeqEvento);
      if (ev.tpEvento == "110110" && SoDigitos(n) && n.size() <= 2 && std::stoll(n) == seq &&
          (ev.cStat == 135 || ev.cStat == 136 || ev.cStat == 155) && MesmoTexto(ev.xCorrecao, c.correcao))
        return ev;
    }
    return std::nullopt;
  }
  // Both as the request carried the letter's text (line breaks as blanks); SEFAZ keeps no
  // outer blanks.
  static bool MesmoTexto(const std::string& registrado, const std::string& carta) {
    return Trim(nfe::TextoDeEvento(registrado)) == Trim(nfe::TextoDeEvento(carta));
  }

  // The processed event found by the consultation, saved as the engine saves it.
  std::string SalvarEvento(const Carta& c, long long seq, const std::string& xml) {
    const auto& cfg = c_.motor.Configuracoes();
    if (!cfg.Arquivos.SalvarEvento || xml.empty()) return "";
    try {
      const fs::path pasta = nfe::PastaDeArquivos(cfg, cfg.Arquivos.PathEvento, nfe::DataHora::Agora());
      fs::create_directories(pasta);
      const fs::path arquivo = pasta / c.Arquivo(seq);
      const fs::path temporario = arquivo.string() + ".tmp";
      {
        std::ofstream f(temporario, std::ios::binary | std::ios::trunc);
        f << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" << xml;
        if (!f) throw std::runtime_error("não foi possível gravar " + temporario.string());
      }
      fs::rename(temporario, arquivo);
      return arquivo.string();
    } catch (const std::exception& e) {
      // The protocol matters more than the copy: the letter is recorded all the same.
      Tela("Erro", "Carta Correção: " + Rotulo(c) + " Motivo: " + UmaLinha(e.what()));
      return "";
    }
  }

  // The letter stays in 35912, to be taken again later; `tentativa` sendings counted.
  void Aguardar(const Carta& c, int tentativa, const std::exception& e) {
    const std::string m = UmaLinha(e.what());
    Relatar(c, "Erro", "Carta Correção: " + Rotulo(c) + " Motivo: " + m);
    bd::AtualizarItemCarta(c_.banco, arq_, c.oid, "", ObservacaoSemResposta(tentativa, m));
  }

  void Enviar(const Carta& c, long long seq, int tentativa) {
    auto& motor = c_.motor;
    motor.NotasFiscais.Clear();
    motor.EventoNFe.Clear();
    motor.EventoNFe.idLote = 1;
    auto& e = motor.EventoNFe.New().InfEvento;
    e.chave = c.chave;
    e.CNPJ = c.chave.size() >= 20 ? c.chave.substr(6, 14) : "";
    e.cOrgao = 0;
    e.dhEvento = cmd::interno::DataEvento(c_.cfg, c.chave.size() >= 2 ? std::stoi(c.chave.substr(0, 2)) : 0);
    e.tpEvento = nfe::TpcnTpEvento::teCCe;
    e.nSeqEvento = static_cast<int>(seq);
    e.detEvento.xCorrecao = c.correcao;
    e.detEvento.xCondUso = nfe::kCondicaoUsoCCe;
    Relatar(c, "OK", "Carta Correção enviando: " + Rotulo(c));
    try {
      motor.EnviarEvento(1);
    } catch (const nfe::ECertificadoIndisponivel&) {
      throw;  // not sent: no attempt of the letter is spent
    } catch (const std::exception& ex) {
      // No answer: the letter stays in 35912 and is taken again later.
      return Aguardar(c, tentativa, ex);
    }
    const auto r = motor.EventoNFe.Evento.at(0).RetInfEvento;
    // A duplicate: an earlier sending (or one repeated on the way) did reach SEFAZ.
    if (r.cStat == 573) {
      try {
        if (auto ev = Registrado(c, seq)) {
          Resultado(c, seq, ev->cStat, ev->xMotivo, ev->nProt, ev->dhRegEvento, SalvarEvento(c, seq, ev->XML));
          return;
        }
      } catch (const nfe::ECertificadoIndisponivel&) {
        throw;
      } catch (const std::exception& ex) {
        // Whether the letter is registered is not known: it waits in 35912, as without answer.
        return Aguardar(c, tentativa, ex);
      }
    }
    Resultado(c, seq, r.cStat, r.xMotivo, r.nProt, r.dhRegEvento, r.NomeArquivo);
  }

  void GravarProtocolo(const Carta& c, const std::string& protocolo, const std::string& situacao,
                       const std::string& dhRegistro) {
    const auto& d = c_.banco.Sql();
    const std::string sql = d.GravarProtocoloCarta(protocolo, situacao, c.oid);
    bd::Parametro data{"_sDataProtocolo", std::monostate{}};
    if (auto t = cmd::interno::ParaBanco(dhRegistro)) {
      if (d.DataComoTexto())
        data.valor = bd::DataHoraTexto(*t);
      else
        data.valor = *t;
    }
    try {
      bd::Executar(c_.banco, sql, {data});
    } catch (const std::exception& e) {
      AnexarArquivoLog(arq_, "Erro ao tentar ajustar protocolo da carta de correção Script:" + sql + ".Erro: " +
                                 UmaLinha(bd::MensagemErro(e)));
    }
  }

  void Resultado(const Carta& c, long long seq, int cStat, const std::string& xMotivo, const std::string& nProt,
                 const std::string& dhRegistro, const std::string& arquivoSalvo) {
    Relatar(c, "OK", "Carta Correção Atualizando Tabela: " + Rotulo(c));
    const bool registrada = cStat == 128 || cStat == 135 || cStat == 136;
    const std::string texto = "Carta Correção: " + Rotulo(c) + " Motivo: " + xMotivo;
    const std::string arquivo =
        !arquivoSalvo.empty() ? arquivoSalvo
                              : LocalizarArquivoSalvo(PastaEventos(c_.motor.Configuracoes()), c.Arquivo(seq),
                                                      c_.cfg.pastaMensal, {MesAtual(), MesDaChave(c.chave)});
    // A letter left in 35912 is taken again and consulted first, so undoing all of it
    // on a failure loses nothing.
    bd::Atomicamente(c_.banco, arq_, c.numord, [&] {
      GravarProtocolo(c, nProt, registrada ? "35914" : "35915", dhRegistro);
      bd::AtualizarItemCarta(c_.banco, arq_, c.oid, "", std::to_string(cStat) + "-" + xMotivo);
      Historico(c.numord, texto);
      bd::GravarXmlBanco(c_.banco, arq_, 7, c.numord, kUsuario, c.chave, c.tipo, arquivo, c_.cfg.salvarXmlBd);
    });
    Memo().Adicionar(LinhaSemNivel(texto));
  }

  ContextoFila& c_;
  std::string arq_, lista_;
};

}  // namespace

void ProcessarCartasCorrecao(ContextoFila& ctx) { Cartas(ctx).Passar(); }

}  // namespace zeb::fila
