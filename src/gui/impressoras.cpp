// Printers as CUPS knows them. Without the CUPS client there is no list and no default.
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include "gui/janela_principal.hpp"

namespace zeb {
namespace {

QString Lpstat(const QStringList& args) {
  const QString lpstat = QStandardPaths::findExecutable(QStringLiteral("lpstat"));
  if (lpstat.isEmpty()) return {};
  QProcess p;
  p.start(lpstat, args);
  // A stuck print server must not hold the window.
  if (!p.waitForFinished(3000)) {
    p.kill();
    p.waitForFinished(1000);
    return {};
  }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

}  // namespace

QStringList ListarImpressoras() {
  QStringList lista;
  for (const QString& l : Lpstat({QStringLiteral("-e")}).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    lista << l.trimmed();
  return lista;
}

QString ImpressoraPadrao() {
  // "system default destination: NOME", or "no system default destination"
  const QString saida = Lpstat({QStringLiteral("-d")}).trimmed();
  const int i = saida.indexOf(QLatin1Char(':'));
  if (i < 0) return {};
  return saida.mid(i + 1).trimmed();
}

}  // namespace zeb
