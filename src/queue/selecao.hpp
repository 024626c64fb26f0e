#pragma once
// What every queue processor shares: the branch list of the filters, the selection
// statements, the per-row preamble, the notice of rows left in progress and the SVC-AN
// state set.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.hpp"
#include "database/banco.hpp"
#include "database/comando.hpp"
#include "database/dialeto.hpp"
#include "database/filiais.hpp"
#include "nfe/assinatura/certificado.hpp"

namespace zeb::bd {
class Banco;
}

namespace zeb::nfe {
class TMotorNFe;
}

namespace zeb::fila {

using bd::FormatarListaFiliais;
using bd::LimparCacheListaFiliais;

// The branch list of the filters, or empty when no branch is configured.
std::string ListaDoFiltro(const std::string& filial);

// `tratar` for each row the selection returns, in order, letting pending window messages
// run before each.
void ParaCadaLinha(bd::Banco& banco, const std::string& sql, const std::function<void(const bd::Linha&)>& tratar);

enum class Processador { Envio, Contingencia, Cancelamento, Inutilizacao };

// The selection of a processor: codes, branch list, blocked branches, scheduled time,
// faixa, oldest first.
std::string MontarSelecaoFila(Processador p, const bd::Dialeto& d, const std::string& filial,
                              const std::string& faixa);

// The selection of a processor read in pages: rows in the selection's order (ties by
// numord and tiponfe), each page starting after the last row of the one before, so a long
// queue is never held whole in memory and a row left in the queue (skipped) is not read
// again in the same pass. Rows queued after the pass began are left to the next pass (it
// ends after as many rows as the queue held when it began).
inline constexpr int kLinhasPorPagina = 200;
class PaginasFila {
 public:
  PaginasFila(Processador p, const std::string& filial, const std::string& faixa, int porPagina = kLinhasPorPagina);
  // The next row, reading the next page on `banco` when the last one is used up; nullopt
  // at the end. Throws as the selection does.
  std::optional<bd::Linha> Proxima(bd::Banco& banco);
  // The rows the queue held when the pass began (read with the first row).
  long long Total() const { return total_; }

 private:
  std::string Pagina(const bd::Dialeto& d, bool aposUltima) const;
  Processador p_;
  std::string filial_, faixa_;
  int porPagina_;
  long long total_ = -1, lidas_ = 0;
  std::vector<bd::Linha> pagina_;
  size_t proxima_ = 0;
  bool fim_ = false;
  // Where the last page ended: the time key, numord and tiponfe of its last row.
  std::optional<bd::Linha> ultima_;
};

// numord names a document only as a positive integer: "2002abc", "", "2002.5", "-1" or
// "0" name none, and a queue row holding one can never be processed.
bool NumordProcessavel(std::string_view numord);
// Such a row is left alone in the queue and reported once per connection: the line to log
// the first time, empty afterwards.
std::string AvisoNumordInvalido(bd::Banco& banco, const std::string& numord, const std::string& tiponfe);
// True for such a row, after telling it (the first time) on the area's file and memo.
bool PularNumordInvalido(bd::Banco& banco, Logs& logs, AreaLog area, const std::string& numord,
                         const std::string& tiponfe);

// A certificate that does not load (wrong password, missing file) is the instance's
// fault, not the document's: ExigirCertificado throws this before any row is taken, so the
// cycle stops and the rows stay queued. Processors that end their pass on errors let it
// through.
// One family with the token's faults, so every handler that lets those through lets this too.
struct CertificadoNaoCarregado : nfe::ECertificadoIndisponivel {
  using nfe::ECertificadoIndisponivel::ECertificadoIndisponivel;
};
void ExigirCertificado(nfe::TMotorNFe& motor);

// States served by SVC-AN (tpEmis 6); the others go to SVC-RS (tpEmis 7).
bool UsaSvcAn(int cUF);

// rtipoemissao of the SVC mode (the normal one is bd::kModoNormal).
inline constexpr int kModoSvc = 37277;

// A selected row, trimmed.
struct LinhaFila {
  std::string numord, tiponfe, filial;
};

// Opens the selection of `p` and hands each row to `tratar`, after letting pending window
// messages run; a row whose numord names no document is skipped (PularNumordInvalido, on
// `area`). A failing selection raises.
void PercorrerFila(bd::Banco& banco, Logs& logs, AreaLog area, Processador p, const std::string& filial,
                   const std::string& faixa, const std::function<void(const LinhaFila&)>& tratar);

// The heading and per-row preamble of a processor on its memo.
struct Preambulo {
  std::string titulo;     // between the dashes: "CANCELAMENTO NORMAL"
  std::string operacao;   // "Nota selecionada para " + operacao + ": "
  std::string historico;  // the selection text of the history
  // In-progress code and the code the row was selected with; empty: the row is not marked.
  std::string emAndamento, pedido;
  // Another code the row may hold when taken ("Z": a follow-up taken again).
  std::string tambem = {};
};
// Heading, selection line, the claim of the row (when it is marked), history and their
// lines. False when another instance took the row first: nothing else is written.
bool Preambular(bd::Banco& banco, Memo& tela, const std::string& arqLog, const std::string& lista,
                const LinhaFila& linha, const Preambulo& p);

// The latest history line of a document and its age in minutes, as the database counts
// them; nullopt when it has none. Throws on a failed statement.
struct UltimoHistorico {
  std::string texto;
  double minutos = 0;
};
std::optional<UltimoHistorico> LerUltimoHistorico(bd::Banco& banco, const std::string& numord);

// How long a row may stay in progress without any history line before it is reported.
inline constexpr int kMinutosParada = 10;
// Rows of this instance left in the in-progress code `situacao` ("X", "Y") by a process
// stopped in the middle of a command are never selected again: after kMinutosParada
// without history, each is named once, in the area's log file, in the general memo and in
// its history (which marks it as reported). operacao: "cancelamento", "inutilização".
// Errors go to the area's log file.
void AvisarLinhasParadas(bd::Banco& banco, Logs& logs, AreaLog area, const std::string& situacao,
                         const std::string& filial, const std::string& faixa, const std::string& operacao);

}  // namespace zeb::fila
