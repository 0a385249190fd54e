#pragma once

#include <QString>
#include <exception>

// What a service or controller writes to the developer log about an error it
// caught.
namespace DiagnosticoErro {

// The error's text form: "ClassName: mensagem" (or the class's fuller form)
// for the program's own exceptions, the library's text for any other.
QString texto(const std::exception& e);
// The same for an error in transit; "erro desconhecido" when there is none or
// it is not even a std::exception.
QString texto(std::exception_ptr erro);
// The error's dynamic type, demangled.
QString nomeDoTipo(const std::exception& e);
// The trace of the place that caught the error (C++ exceptions carry none of
// where they were thrown).
QString pilha();

} // namespace DiagnosticoErro
