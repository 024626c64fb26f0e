// The window and tray icon, drawn at run time so no image file has to travel with the binary.
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include "gui/janela_principal.hpp"

namespace zeb {

QIcon IconeZebNFe(EstadoProcessamento estado) {
  const QColor fundo = estado == EstadoProcessamento::ParadoPorErro ? QColor(0xb0, 0x1c, 0x1c)
                       : estado == EstadoProcessamento::Pausado     ? QColor(0x70, 0x70, 0x70)
                                                                    : QColor(0x1f, 0x5f, 0xa8);
  QIcon icone;
  for (int lado : {16, 22, 32, 48, 64}) {
    QPixmap px(lado, lado);
    px.fill(Qt::transparent);
    QPainter p(&px);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fundo);
    p.drawRoundedRect(QRectF(0.5, 0.5, lado - 1, lado - 1), lado / 6.0, lado / 6.0);
    // A folded corner: a document.
    p.setBrush(QColor(0xff, 0xff, 0xff, 0xd0));
    const qreal d = lado * 0.3;
    QPolygonF canto;
    canto << QPointF(lado - d, 0.5) << QPointF(lado - 0.5, 0.5) << QPointF(lado - 0.5, d);
    p.drawPolygon(canto);
    QFont f;
    f.setBold(true);
    f.setPixelSize(static_cast<int>(lado * 0.42));
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, lado * 0.15, lado, lado * 0.85), Qt::AlignCenter, QStringLiteral("NF"));
    p.end();
    icone.addPixmap(px);
  }
  return icone;
}

}  // namespace zeb
