#include "base/log.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "base/texto.hpp"

namespace zeb {

std::string CarimboTempo() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M:%S", &tm);
  return buf;
}

std::string LinhaLog(const std::string& nivel, const std::string& texto) {
  return "[" + CarimboTempo() + " " + nivel + "] " + texto;
}

namespace {

void EscreverTudo(int fd, const std::string& dados, const std::string& arquivo) {
  const char* p = dados.data();
  size_t resta = dados.size();
  while (resta > 0) {
    ssize_t n = ::write(fd, p, resta);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("Erro ao gravar o arquivo " + arquivo + ": " + std::strerror(errno));
    }
    p += n;
    resta -= static_cast<size_t>(n);
  }
}

}  // namespace

void AnexarArquivoLog(const std::string& arquivo, const std::string& texto) {
  if (Trim(arquivo).empty()) return;
  if (texto.empty() && ::access(arquivo.c_str(), F_OK) == 0) return;
  int fd = -1;
  for (;;) {
    fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
      throw std::runtime_error("Não foi possível abrir o arquivo " + arquivo + ": " + std::strerror(errno));
    // Another instance may share the file; hold it only for this one line.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // A trim (under the same lock) put a new file in its place while we waited: a line
    // written to the old one would be lost.
    struct stat aberto {}, atual {};
    if (::fstat(fd, &aberto) != 0 || ::stat(arquivo.c_str(), &atual) != 0 || aberto.st_ino == atual.st_ino ||
        aberto.st_dev != atual.st_dev)
      break;
    ::flock(fd, LOCK_UN);
    ::close(fd);
  }
  try {
    // A message never spans lines of the file: readers and trimming count lines.
    const bool quebras = texto.find_first_of("\r\n") != std::string::npos;
    EscreverTudo(fd, Utf8ParaAnsi(quebras ? UmaLinha(texto) : texto) + "\r\n", arquivo);
  } catch (...) {
    ::flock(fd, LOCK_UN);
    ::close(fd);
    throw;
  }
  ::flock(fd, LOCK_UN);
  ::close(fd);
}

namespace {
// One lock for every memo: a held group of lines goes into several memos as one block.
std::mutex& TravaMemos() {
  static std::mutex m;
  return m;
}
thread_local GrupoLinhasMemo* grupoAtual = nullptr;
}  // namespace

void Memo::AdicionarJa(const std::string& linha) {
  linhas_.push_back(linha);
  while (linhas_.size() > limite_) linhas_.pop_front();
  if (aoAdicionar) aoAdicionar(linha);
}

void Memo::Adicionar(const std::string& linha) {
  if (grupoAtual) {
    grupoAtual->linhas_.emplace_back(this, linha);
    return;
  }
  std::lock_guard<std::mutex> trava(TravaMemos());
  AdicionarJa(linha);
}

void Memo::Limpar() {
  if (grupoAtual) {
    // What this thread still holds for the memo would have been cleared with it.
    auto& v = grupoAtual->linhas_;
    v.erase(std::remove_if(v.begin(), v.end(), [this](const auto& p) { return p.first == this; }), v.end());
  }
  std::lock_guard<std::mutex> trava(TravaMemos());
  linhas_.clear();
  if (aoLimpar) aoLimpar();
}

size_t Memo::Quantidade() const {
  std::lock_guard<std::mutex> trava(TravaMemos());
  size_t n = linhas_.size();
  if (grupoAtual)
    for (const auto& p : grupoAtual->linhas_) n += p.first == this;
  return n;
}

GrupoLinhasMemo::GrupoLinhasMemo() : anterior_(grupoAtual) { grupoAtual = this; }

GrupoLinhasMemo::~GrupoLinhasMemo() {
  grupoAtual = anterior_;
  if (anterior_) {
    for (auto& p : linhas_) anterior_->linhas_.push_back(std::move(p));
    return;
  }
  std::lock_guard<std::mutex> trava(TravaMemos());
  for (const auto& [memo, linha] : linhas_) {
    try {
      memo->AdicionarJa(linha);
    } catch (...) {
      // a window that cannot show a line does not stop the document's processing
    }
  }
}

std::string Memo::Texto() const {
  std::lock_guard<std::mutex> trava(TravaMemos());
  std::string t;
  for (const auto& l : linhas_) t += l + "\n";
  return t;
}

ArquivosLog ArquivosLog::Nomear(const std::string& base) {
  ArquivosLog a;
  a.arqLogGeral = base + "Geral.txt";
  a.arqLogEnvio = base + "Envio.txt";
  a.arqLogCancelamento = base + "Cancelamento.txt";
  a.arqLogInutilizacao = base + "Inutilizacao.txt";
  a.arqLogContingencia = base + "Contingencia.txt";
  a.arqLogDpec = base + "Dpec.txt";
  a.arqLogFsda = base + "Fsda.txt";
  a.arqLogEmail = base + "Email.txt";
  // The correction-letter area gets a file by the same rule.
  a.arqLogCartaCorrecao = base + "CartaCorrecao.txt";
  return a;
}

const std::string& ArquivosLog::De(AreaLog area) const {
  switch (area) {
    case AreaLog::Geral: return arqLogGeral;
    case AreaLog::Envio: return arqLogEnvio;
    case AreaLog::Cancelamento: return arqLogCancelamento;
    case AreaLog::Inutilizacao: return arqLogInutilizacao;
    case AreaLog::Contingencia: return arqLogContingencia;
    case AreaLog::Dpec: return arqLogDpec;
    case AreaLog::Fsda: return arqLogFsda;
    case AreaLog::Email: return arqLogEmail;
    case AreaLog::CartaCorrecao: return arqLogCartaCorrecao;
  }
  return arqLogGeral;
}

std::vector<std::string> ArquivosLog::ParaAjustar() const {
  return {arqLogGeral, arqLogCancelamento, arqLogInutilizacao, arqLogEmail,
          arqLogEnvio, arqLogContingencia, arqLogDpec,         arqLogFsda};
}

Memo* Memos::De(AreaLog area) {
  switch (area) {
    case AreaLog::Geral: return &mResp;
    case AreaLog::Envio: return &mCriacao;
    case AreaLog::Cancelamento: return &mCancelamento;
    case AreaLog::Inutilizacao: return &mInutilizacao;
    case AreaLog::Contingencia: return &mContingencia;
    case AreaLog::Email: return &mEmail;
    case AreaLog::CartaCorrecao: return &mCartaCorrecao;
    case AreaLog::Dpec:
    case AreaLog::Fsda: return nullptr;
  }
  return nullptr;
}

void Logs::GravarLog(AreaLog area, const std::string& nivel, const std::string& texto, Destino destino) {
  if (destino != Destino::Arquivo)
    if (Memo* m = memos.De(area)) m->Adicionar(LinhaLog(nivel, texto));
  if (destino != Destino::Memo) AnexarArquivoLog(arquivos.De(area), LinhaLog(nivel, texto));
}

void Logs::TratarExcecao(const std::string& mensagem) {
  std::string m = SubstituirTodos(mensagem, "\r\n", " ");
  memos.mResp.Adicionar(LinhaLog("ERRO", m));
  try {
    AnexarArquivoLog(arquivos.arqLogGeral, LinhaLog("ERRO", m));
  } catch (...) {
    // The handler of last resort has nowhere else to report.
  }
}

namespace {
// The log's lock for a whole trim: appenders of every process wait and then write to the
// trimmed file (they check it is still the file under the name).
class TravaDoLog {
 public:
  explicit TravaDoLog(const std::string& arquivo) : fd_(::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~TravaDoLog() {
    if (fd_ >= 0) ::close(fd_);  // the lock goes with it
  }
  TravaDoLog(const TravaDoLog&) = delete;
  TravaDoLog& operator=(const TravaDoLog&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};
}  // namespace

void AjustarTamanhoLog(const std::string& arquivo, int limite, Memo& mResp) {
  if (limite <= 0) return;
  TravaDoLog trava(arquivo);
  if (trava.fd() < 0) return;
  std::string conteudo;
  {
    char buf[65536];
    for (;;) {
      const ssize_t n = ::read(trava.fd(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::runtime_error("Não foi possível ler o arquivo " + arquivo + ": " + std::strerror(errno));
      if (n == 0) break;
      conteudo.append(buf, static_cast<size_t>(n));
    }
  }
  std::vector<std::string> linhas = DividirLinhas(conteudo);
  size_t n = linhas.size();
  if (n <= static_cast<size_t>(limite)) return;
  mResp.Adicionar("Ajustando o tamanho do arquivo: " + arquivo);
  mResp.Adicionar("Numero de Linhas atual: " + std::to_string(n));
  mResp.Adicionar("Reduzindo para: " + std::to_string(limite) + " linhas");
  std::string saida;
  for (size_t i = n - static_cast<size_t>(limite); i < n; ++i) saida += linhas[i] + "\r\n";
  // Lines are kept as bytes: no code-page round trip.
  std::string tmp = arquivo + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Não foi possível gravar o arquivo " + arquivo);
    out << saida;
    out.close();
    if (!out) {
      // A full disk: the partial copy would only take more of it.
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      throw std::runtime_error("Não foi possível gravar o arquivo " + arquivo);
    }
  }
  // The trimmed file keeps the access the administrator gave the log.
  struct stat st {};
  if (::stat(arquivo.c_str(), &st) == 0) ::chmod(tmp.c_str(), st.st_mode & 07777);
  if (std::rename(tmp.c_str(), arquivo.c_str()) != 0)
    throw std::runtime_error("Não foi possível gravar o arquivo " + arquivo);
}

}  // namespace zeb
