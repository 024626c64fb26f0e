/*
 * Starts the Qt application, builds the main window and runs the event loop until the window asks
 * to end. Aplicacao overrides notify so that an exception thrown from any event handler goes to
 * the window: EncerrarProcesso starts shutdown, anything else goes to the log. SIGTERM and SIGINT
 * are turned into a Sair on the main thread through a pipe, because a signal handler cannot touch
 * the window. ExecutarJanela needs this order: build the window, replace aoEncerrar, call Iniciar,
 * install the signals, show the window, then run exec.
 */
#include "gui/janela.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <csignal>

#include "gui/janela_principal.hpp"

namespace zeb {
namespace {

// The application-wide handler: nothing a handler throws may unwind into the toolkit.
class Aplicacao : public QApplication {
 public:
  using QApplication::QApplication;
  // Set only while exec runs, so notify can tell when there is no window to report to.
  JanelaPrincipal* janela = nullptr;

  // Catches what an event handler throws, including handlers not wrapped in Proteger.
  bool notify(QObject* alvo, QEvent* evento) override {
    try {
      return QApplication::notify(alvo, evento);
    } catch (const EncerrarProcesso&) {
      if (janela) janela->Encerrar();
    } catch (const std::exception& e) {
      if (janela) janela->monitor().logs.TratarExcecao(e.what());
    } catch (...) {
      if (janela) janela->monitor().logs.TratarExcecao("Erro desconhecido.");
    }
    // An event whose handler threw counts as not handled.
    return false;
  }
};

// SIGTERM/SIGINT become a "Sair" on the main thread (the handler only writes a byte).
int g_sinal[2] = {-1, -1};
// Writing one byte is the handler's only work, since write is async-signal-safe.
void AoSinal(int) {
  char c = 1;
  // The write end is non-blocking, so a full pipe drops the byte instead of blocking the handler.
  [[maybe_unused]] auto n = ::write(g_sinal[1], &c, 1);
}

void SairNoSinal(QApplication& app, JanelaPrincipal& janela) {
  // If the pipe cannot be made, no handlers are installed and both signals keep their default
  // action.
  if (::pipe2(g_sinal, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* aviso = new QSocketNotifier(g_sinal[0], QSocketNotifier::Read, &app);
  QObject::connect(aviso, &QSocketNotifier::activated, &app, [&janela] {
    char buf[16];
    // Draining every byte merges several quick signals into one Sair; the non-blocking read
    // returns -1 once the pipe is empty.
    while (::read(g_sinal[0], buf, sizeof buf) > 0) {
    }
    janela.Proteger([&janela] { janela.Sair(); });
  });
  struct sigaction sa {};
  sa.sa_handler = AoSinal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

}  // namespace

int ExecutarJanela(int argc, char** argv, const std::string& arqIni, const std::function<void(Monitor&)>& montar,
                   const Esperas& esperas) {
  Aplicacao app(argc, argv);
  app.setApplicationName(QStringLiteral("ZEBNFe"));
  // The window hides to the tray; only "Sair"/"Encerrar" end the process.
  app.setQuitOnLastWindowClosed(false);

  JanelaPrincipal janela(arqIni, montar, esperas);
  app.janela = &janela;
  bool encerrado = false;
  // Replaces the window's default. QCoreApplication::exit does nothing when no event loop is
  // running, so an exit requested during Iniciar sets this flag and the function returns instead
  // of entering exec.
  janela.aoEncerrar = [&encerrado](int codigo) {
    encerrado = true;
    QCoreApplication::exit(codigo);
  };
  try {
    janela.Iniciar();
  } catch (const EncerrarProcesso&) {
    // Fatal settings: the line is in the general log; no dialog.
    return 0;
  } catch (const std::exception& e) {
    janela.monitor().logs.TratarExcecao(e.what());
  }
  if (encerrado) return 0;
  SairNoSinal(app, janela);
  // In mode 1, Iniciar has already shown the window and run Start, which hides it to the tray.
  if (janela.monitor().cfg.modoExecucao != 1) janela.show();
  app.exec();
  // The window is destroyed at return, so notify must stop reaching it.
  app.janela = nullptr;
  return 0;
}

// Uses its own application object only to show one modal box.
void AvisarSemJanela(int argc, char** argv, const std::string& texto) {
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("ZEBNFe"));
  QMessageBox::critical(nullptr, QStringLiteral("ZEBNFe"), QString::fromStdString(texto));
}

}  // namespace zeb
