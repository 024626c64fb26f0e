#pragma once
// Log files (Windows-1252, CR LF, one per work area) and the on-screen memos.
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zeb {

enum class AreaLog { Geral, Envio, Cancelamento, Inutilizacao, Contingencia, Dpec, Fsda, Email, CartaCorrecao };

// "dd/mm/yyyy hh:nn:ss" of the current local time.
std::string CarimboTempo();
// "[" + time stamp + " " + level + "] " + text
std::string LinhaLog(const std::string& nivel, const std::string& texto);

// Appends one line (ANSI + CR LF) with other writers locked out for the duration; line
// breaks inside the text become blanks.
// An empty file name does nothing; so does an empty text when the file exists.
// Throws std::runtime_error when the file cannot be opened (a missing folder, say).
void AnexarArquivoLog(const std::string& arquivo, const std::string& texto);

// A read-only on-screen log. Holds at most `limite` lines, dropping the oldest, so an
// instance that runs for months does not grow without bound. Lines may come from several
// threads (parallel sending); each is added whole.
class Memo {
 public:
  static constexpr size_t kLimitePadrao = 5000;
  explicit Memo(size_t limite = kLimitePadrao) : limite_(limite) {}

  void Adicionar(const std::string& linha);
  void Limpar();
  size_t Quantidade() const;
  const std::deque<std::string>& Linhas() const { return linhas_; }
  std::string Texto() const;

  // The window shows what the memo holds; it listens here.
  std::function<void(const std::string&)> aoAdicionar;
  std::function<void()> aoLimpar;

 private:
  friend class GrupoLinhasMemo;
  void AdicionarJa(const std::string& linha);
  size_t limite_;
  std::deque<std::string> linhas_;
};

// While alive, the memo lines this thread adds are held and written together, in their
// order, when it ends: documents handled at the same time by several threads keep each
// one's lines in one block, as when they are handled one after the other.
class GrupoLinhasMemo {
 public:
  GrupoLinhasMemo();
  ~GrupoLinhasMemo();
  GrupoLinhasMemo(const GrupoLinhasMemo&) = delete;
  GrupoLinhasMemo& operator=(const GrupoLinhasMemo&) = delete;

 private:
  friend class Memo;
  std::vector<std::pair<Memo*, std::string>> linhas_;
  GrupoLinhasMemo* anterior_;
};

// The log-file fields of the main window.
struct ArquivosLog {
  std::string arqLogGeral, arqLogEnvio, arqLogCancelamento, arqLogInutilizacao, arqLogContingencia,
      arqLogDpec, arqLogFsda, arqLogEmail, arqLogCartaCorrecao;

  // base is the executable's path less its extension (or the INI's, with --config):
  // base + "Geral.txt" and so on.
  static ArquivosLog Nomear(const std::string& base);
  const std::string& De(AreaLog area) const;
  // The eight files Start trims, in its order.
  std::vector<std::string> ParaAjustar() const;
};

struct Memos {
  Memo mResp, mCriacao, mCancelamento, mInutilizacao, mContingencia, mEmail, mCartaCorrecao;
  Memo* De(AreaLog area);  // null for DPEC and FS-DA, which have no memo
};

enum class Destino { Memo, Arquivo, Ambos };

class Logs {
 public:
  ArquivosLog arquivos;
  Memos memos;

  // Line of the line format to the area's memo and/or file; each destination gets the
  // time of its own moment.
  void GravarLog(AreaLog area, const std::string& nivel, const std::string& texto,
                 Destino destino = Destino::Ambos);
  // A plain line (no time stamp) to the area's file.
  void AnexarLinha(AreaLog area, const std::string& texto) { AnexarArquivoLog(arquivos.De(area), texto); }

  // The application-wide error handler: "[ts ERRO] " + message with CR LF as one blank,
  // to mResp and to the general log. Never throws.
  void TratarExcecao(const std::string& mensagem);
};

// Keeps the last `limite` lines of the file; reports to mResp when it trims.
void AjustarTamanhoLog(const std::string& arquivo, int limite, Memo& mResp);

}  // namespace zeb
