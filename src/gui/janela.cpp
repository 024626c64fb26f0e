#include "gui/janela.hpp"

#include <QApplication>

#include "gui/janela_principal.hpp"

namespace zeb {
namespace {

// The application-wide handler: nothing a handler throws may unwind into the toolkit.
class Aplicacao : public QApplication {
 public:
  using QApplication::QApplication;
  JanelaPrincipal* janela = nullptr;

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
    return false;
  }
};

}  // namespace

int ExecutarJanela(int argc, char** argv, const std::string& arqIni, const std::function<void(Monitor&)>& montar) {
  Aplicacao app(argc, argv);
  app.setApplicationName(QStringLiteral("ZEBNFe"));
  // The window hides to the tray; only "Sair"/"Encerrar" end the process.
  app.setQuitOnLastWindowClosed(false);

  JanelaPrincipal janela(arqIni, montar);
  app.janela = &janela;
  bool encerrado = false;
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
  if (janela.monitor().cfg.modoExecucao != 1) janela.show();
  app.exec();
  app.janela = nullptr;
  return 0;
}

}  // namespace zeb
