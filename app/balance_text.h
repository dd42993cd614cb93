// What the balance panel shows for a balance.
#pragma once

#include <QString>

namespace app {

// "Текущий баланс: <money text> ₽"
QString balance_text(double balance);

// "green" for a balance of zero or more, "red" otherwise (also for NaN).
QString balance_colour(double balance);

}  // namespace app
