#!/usr/bin/env python3
"""Writes a generated ledger of N operation records, the same every time.

Usage: make_ledger.py N OUTPUT

About a third of the records are incomes. Dates are "%d.%m.%Y" texts spread
over eight years, mostly in the order they were entered, with a few records
entered late; amounts have cents; notes are Russian texts of varying length
(some empty, a few with quotes or a backslash). The file is written the way
the program writes its data file.
"""

import datetime
import json
import os
import random
import sys

SEED = 20240601
FIRST_DAY = datetime.date(2017, 1, 1)
DAYS = 8 * 365

INCOME_NOTES = [
    "Зарплата", "Аванс", "Премия за квартал", "Подработка", "Возврат долга от Сергея",
    "Проценты по вкладу", "Кэшбэк", "Подарок на день рождения", "Продажа велосипеда",
    "Налоговый вычет", "Пенсия", "",
]
EXPENSE_WORDS = [
    "продукты", "хлеб", "молоко", "овощи", "фрукты", "кафе", "обед", "такси", "метро",
    "бензин", "аптека", "лекарства", "коммунальные", "платежи", "интернет", "телефон",
    "одежда", "обувь", "подарок", "маме", "детям", "школа", "кружок", "ремонт", "кран",
    "книги", "кино", "театр", "отпуск", "билеты", "на", "поезд", "в", "магазине", "у",
    "дома", "«Пятёрочка»", "рынок", "стрижка", "спортзал", "абонемент", "страховка",
]
SPECIAL_NOTES = ['Кафе "Ёлка"', 'Папка C:\\Документы', "Чек №1532\tкасса 2"]


def expense_note(rng):
    roll = rng.random()
    if roll < 0.08:
        return ""
    if roll < 0.09:
        return rng.choice(SPECIAL_NOTES)
    words = [rng.choice(EXPENSE_WORDS) for _ in range(rng.choice((1, 1, 1, 2, 2, 3, 4, 6)))]
    text = " ".join(words)
    return text[0].upper() + text[1:]


def amount(rng, income):
    if income:
        value = rng.choice((rng.uniform(20000, 150000), rng.uniform(100, 5000)))
    else:
        value = rng.lognormvariate(6.3, 1.2)
    if rng.random() < 0.25:
        return float(round(value))  # a whole sum, written with ".0"
    return round(value, 2)


def make_document(count):
    rng = random.Random(SEED)
    income, expense = [], []
    for i in range(count):
        day = i * DAYS // max(count, 1)
        if rng.random() < 0.05:  # entered late, under an earlier date
            day = max(0, day - rng.randint(1, 60))
        date = (FIRST_DAY + datetime.timedelta(days=day)).strftime("%d.%m.%Y")
        is_income = rng.random() < 1 / 3
        note = rng.choice(INCOME_NOTES) if is_income else expense_note(rng)
        record = {"date": date, "amount": amount(rng, is_income), "note": note}
        (income if is_income else expense).append(record)
    return {"income": income, "expense": expense}


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    count, output = int(sys.argv[1]), sys.argv[2]
    text = json.dumps(make_document(count), indent=2, ensure_ascii=False)
    temporary = output + ".part"
    with open(temporary, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(temporary, output)


if __name__ == "__main__":
    main()
