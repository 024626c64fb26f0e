#include "gui/janela.hpp"

#include <QApplication>
#include <QMainWindow>

namespace zeb {

int ExecutarJanela(int argc, char** argv, const std::string& arqIni, const std::function<void(Monitor&)>& montar) {
  QApplication app(argc, argv);
  QMainWindow w;
  w.setWindowTitle(QString::fromUtf8(kCaption));
  w.show();
  (void)arqIni;
  (void)montar;
  return app.exec();
}

}  // namespace zeb
