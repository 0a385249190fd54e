#pragma once

#include <QString>
#include <initializer_list>

// The modulo-11 check digit shared by CNPJ and CPF: the weighted sum of the
// leading characters modulo 11; below 2 gives 0, otherwise 11 minus it. A
// character weighs its ASCII code minus 48, so a digit weighs its value and a
// letter of an alphanumeric CNPJ weighs 17 (A) to 42 (Z).
namespace DigitoVerificador {

inline int calcular(const QString& digitos, std::initializer_list<int> pesos)
{
    int soma = 0;
    qsizetype i = 0;
    for (const int peso : pesos)
        soma += (digitos.at(i++).unicode() - u'0') * peso;
    const int resto = soma % 11;
    return resto < 2 ? 0 : 11 - resto;
}

inline bool todosIguais(const QString& digitos)
{
    for (const QChar c : digitos) {
        if (c != digitos.front())
            return false;
    }
    return true;
}

} // namespace DigitoVerificador
