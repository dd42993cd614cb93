#include "app/balance_text.h"

#include "ledger/money_text.h"

namespace app {

QString balance_text(double balance) {
  return QStringLiteral("Текущий баланс: ") + QString::fromStdString(ledger::money_text(balance)) +
         QStringLiteral(" ₽");
}

QString balance_colour(double balance) {
  return balance >= 0 ? QStringLiteral("green") : QStringLiteral("red");
}

}  // namespace app
