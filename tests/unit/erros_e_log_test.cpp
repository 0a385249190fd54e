/*
 * Pins the texts that errors carry through the program, and the developer log's output. The first
 * tests throw concrete exceptions and catch them by a base reference, which checks class name,
 * message, toString() and what() against literal texts. Later ones pass errors as exception_ptr to
 * two converters, DiagnosticoErro::texto() for the developer and textoDoErro() for the screen,
 * which treat some errors differently. A threaded test covers the lifetime of the what() pointer,
 * and the last test expects one of two outputs, depending on whether the logger is enabled in the
 * build.
 */
#include "core/errors/AppException.h"
#include "core/errors/DiagnosticoErro.h"
#include "core/errors/XmlImportException.h"
#include "core/logging/AppLogger.h"
#include "data/repositories/CnpjDuplicadoException.h"
#include "platform/FileChooser.h"
#include "platform/FileSystemException.h"
#include "platform/SecureStore.h"
#include "services/cnpj/CnpjWsClientError.h"
#include "services/fiscal/ArgumentError.h"
#include "services/nfse/NfseXmlParser.h"
#include "services/nfse/SafeXmlDocument.h"
#include "services/sefin/SefinHttpException.h"
#include "support/QtPrinters.h"
#include "ui/mixins/TextoDoErro.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

TEST(ErrosTest, TextFormIsClassNameColonMessage)
{
    // Each row holds a lambda that throws, because a throw expression names the concrete type;
    // keeping the exceptions in a list by base value would slice them.
    const std::vector<std::pair<std::function<void()>, QString>> cases{
        {[] {
             throw NotaStatusException(QStringLiteral("Nota Autorizada não pode ser alterada."),
                                       QStringLiteral("STATUS_TERMINAL"));
         },
         QStringLiteral("NotaStatusException: Nota Autorizada não pode ser alterada.")},
        {[] { throw NotFoundException(QStringLiteral("x")); }, QStringLiteral("NotFoundException: x")},
        {[] { throw ValidationException(QStringLiteral("CNPJ inválido"), QStringLiteral("cnpj")); },
         QStringLiteral("ValidationException: CNPJ inválido")},
        {[] { throw SefinException(QStringLiteral("y")); }, QStringLiteral("SefinException: y")},
    };
    for (const auto& [raise, texto] : cases) {
        try {
            raise();
            FAIL();
        } catch (const AppException& e) {
            EXPECT_EQ(e.toString(), texto);
            // what() is a byte string, so it is compared with the UTF-8 form; the temporary
            // QByteArray lives until the comparison has run.
            EXPECT_STREQ(e.what(), texto.toUtf8().constData());
        }
    }
    // Business rules are caught as their family.
    EXPECT_THROW(throw NotaStatusException(QStringLiteral("z")), BusinessException);
}

TEST(ErrosTest, CnpjDuplicadoNamesTheExistingCompany)
{
    Empresa e;
    e.id = 4;
    e.razaoSocial = QStringLiteral("Ação & Cia Ltda");
    const CnpjDuplicadoException ex(e);
    // No class name comes first here, unlike the texts above: toString() is the message itself,
    // with the company's name and id filled in.
    EXPECT_EQ(ex.toString(), QStringLiteral("CNPJ já cadastrado para Ação & Cia Ltda (id 4)."));
    EXPECT_EQ(ex.existente().id, 4);
}

// Every exception of the program, inside the family or outside it, caught by
// the one root: its class name, message and text form, and what() in UTF-8.
TEST(ErrosTest, EveryExceptionKeepsItsTextFormUnderTheRoot)
{
    Empresa existente;
    existente.id = 4;
    existente.razaoSocial = QStringLiteral("Ação & Cia Ltda");
    // mensagem is the bare message, while texto adds the class name and whatever details the type
    // carries; in this table the two are equal for CnpjDuplicadoException alone.
    struct Caso
    {
        std::function<void()> lancar;
        const char* classe;
        QString mensagem;
        QString texto;
    };
    const Caso casos[] = {
        {[] { throw InvalidDataException(QStringLiteral("Coluna obrigatória ausente: notas.competencia")); },
         "InvalidDataException", QStringLiteral("Coluna obrigatória ausente: notas.competencia"),
         QStringLiteral("InvalidDataException: Coluna obrigatória ausente: notas.competencia")},
        {[] { throw InvalidStateException(QStringLiteral("Nenhuma empresa ativa")); },
         "InvalidStateException", QStringLiteral("Nenhuma empresa ativa"),
         QStringLiteral("InvalidStateException: Nenhuma empresa ativa")},
        {[] { throw FileChooserException(QStringLiteral("painel indisponível")); }, "FileChooserException",
         QStringLiteral("painel indisponível"), QStringLiteral("FileChooserException: painel indisponível")},
        {[] { throw NfseFormatException(QStringLiteral("raiz não é NFSe")); }, "NfseFormatException",
         QStringLiteral("raiz não é NFSe"), QStringLiteral("NfseFormatException: raiz não é NFSe")},
        {[] { throw XmlSyntaxException(QStringLiteral("DOCTYPE recusado")); }, "XmlSyntaxException",
         QStringLiteral("DOCTYPE recusado"), QStringLiteral("XmlSyntaxException: DOCTYPE recusado")},
        {[] { throw CnpjWsClientError(CnpjWsClientError::Tipo::status, QStringLiteral("HTTP 404"), 404); },
         "CnpjWsClientError", QStringLiteral("HTTP 404"), QStringLiteral("CnpjWsClientError: HTTP 404")},
        {[] {
             // With a path and a system error, the text form adds both: the message, then path =
             // '...', then the error in parentheses. The next row gives no system error, and the
             // parentheses disappear.
             throw FileSystemException(QStringLiteral("Não foi possível gravar"),
                                       QStringLiteral("/x/ção.xml"), QStringLiteral("Permission denied"));
         },
         "FileSystemException", QStringLiteral("Não foi possível gravar"),
         QStringLiteral(
             "FileSystemException: Não foi possível gravar, path = '/x/ção.xml' (Permission denied)")},
        {[] { throw FileSystemException(QStringLiteral("Sem pasta"), QStringLiteral("/x")); },
         "FileSystemException", QStringLiteral("Sem pasta"),
         QStringLiteral("FileSystemException: Sem pasta, path = '/x'")},
        {[] {
             // The arguments are name, value and reason, but the text puts them as name, reason,
             // value: "(aliquota): fora de 2 a 5: 9,5". mensagem() returns the reason alone.
             throw ArgumentError(QStringLiteral("aliquota"), QStringLiteral("9,5"),
                                 QStringLiteral("fora de 2 a 5"));
         },
         "ArgumentError", QStringLiteral("fora de 2 a 5"),
         QStringLiteral("ArgumentError (aliquota): fora de 2 a 5: 9,5")},
        {[] {
             // The kind appears by name in the text form but not in mensagem(), and the third
             // argument goes in parentheses.
             throw SefinHttpException(SefinHttpException::Tipo::connectionError,
                                      QStringLiteral("Falha de conexão"),
                                      QStringLiteral("Connection refused"));
         },
         "SefinHttpException", QStringLiteral("Falha de conexão"),
         QStringLiteral("SefinHttpException(connectionError): Falha de conexão (Connection refused)")},
        {[] {
             throw SefinHttpException(SefinHttpException::Tipo::receiveTimeout,
                                      QStringLiteral("Tempo esgotado"));
         },
         "SefinHttpException", QStringLiteral("Tempo esgotado"),
         QStringLiteral("SefinHttpException(receiveTimeout): Tempo esgotado")},
        {[existente] { throw CnpjDuplicadoException(existente); }, "CnpjDuplicadoException",
         QStringLiteral("CNPJ já cadastrado para Ação & Cia Ltda (id 4)."),
         QStringLiteral("CNPJ já cadastrado para Ação & Cia Ltda (id 4).")},
        {[] { throw SecureStoreException(QStringLiteral("chaveiro trancado")); }, "SecureStoreException",
         QStringLiteral("chaveiro trancado"), QStringLiteral("SecureStoreException: chaveiro trancado")},
        {[] { throw XmlImportException(XmlImportErroCategoria::xmlCorrompido); }, "XmlImportException",
         QStringLiteral("O XML está corrompido."),
         QStringLiteral("XmlImportException: O XML está corrompido.")},
        {[] { throw NotFoundException(QStringLiteral("Cliente não encontrado.")); }, "NotFoundException",
         QStringLiteral("Cliente não encontrado."),
         QStringLiteral("NotFoundException: Cliente não encontrado.")},
    };
    for (const Caso& c : casos) {
        try {
            c.lancar();
            // Non-fatal, so one exception that is not thrown does not hide the results of the
            // remaining rows.
            ADD_FAILURE() << c.classe << " not thrown";
        } catch (const BaseException& e) {
            EXPECT_EQ(e.className(), QString::fromLatin1(c.classe));
            EXPECT_EQ(e.mensagem(), c.mensagem) << c.classe;
            EXPECT_EQ(e.toString(), c.texto) << c.classe;
            EXPECT_STREQ(e.what(), c.texto.toUtf8().constData()) << c.classe;
            // Must stay inside the handler: outside it std::current_exception() returns null and
            // the text would be "erro desconhecido".
            EXPECT_EQ(DiagnosticoErro::texto(std::current_exception()), c.texto) << c.classe;
        }
    }
    // The two outside the family stay outside it.
    EXPECT_THROW(
        try { throw CnpjDuplicadoException(existente); } catch (const AppException&){},
        CnpjDuplicadoException);
    // If InvalidDataException derived from AppException, the inner catch would swallow it, nothing
    // would leave the statement and EXPECT_THROW would fail.
    EXPECT_THROW(
        try { throw InvalidDataException(QStringLiteral("x")); } catch (const AppException&){},
        InvalidDataException);
}

// what() is written once, when the exception is built: a pointer taken from it
// stays valid while others read it, as when an exception_ptr is shared by two
// threads.
TEST(ErrosTest, WhatIsBuiltOnceAndSafeToReadFromManyThreads)
{
    const std::exception_ptr erro =
        std::make_exception_ptr(NotaStatusException(QStringLiteral("Nota Cancelada não pode ser alterada.")));
    // The pointer is kept after its handler ends; erro still holds the exception, which keeps the
    // text it points to alive.
    const char* primeiro = nullptr;
    try {
        std::rethrow_exception(erro);
    } catch (const std::exception& e) {
        primeiro = e.what();
    }
    const std::string esperado = "NotaStatusException: Nota Cancelada não pode ser alterada.";
    std::vector<std::thread> leitores;
    for (int i = 0; i < 4; ++i) {
        // Capturing erro by value gives each thread its own counted reference to the exception; 4
        // threads of 200 rounds make 800 reads of what().
        leitores.emplace_back([erro] {
            for (int j = 0; j < 200; ++j) {
                try {
                    std::rethrow_exception(erro);
                } catch (const std::exception& e) {
                    (void)e.what();
                }
            }
        });
    }
    // Joining first means the comparison runs after the last read, and a std::thread destroyed
    // while still joinable would terminate the process.
    for (std::thread& t : leitores)
        t.join();
    EXPECT_EQ(std::string(primeiro), esperado);
}

// The developer log's text of an error in transit: the text form for ours,
// the library's text for others, a fixed word when it is no std::exception.
TEST(ErrosTest, DiagnosticTextOfAnErrorInTransit)
{
    EXPECT_EQ(DiagnosticoErro::texto(std::make_exception_ptr(std::runtime_error("disco cheio"))),
              QStringLiteral("disco cheio"));
    // An int has no what() and a null exception_ptr holds nothing to rethrow; both end in the same
    // fixed word.
    EXPECT_EQ(DiagnosticoErro::texto(std::make_exception_ptr(42)), QStringLiteral("erro desconhecido"));
    EXPECT_EQ(DiagnosticoErro::texto(std::exception_ptr()), QStringLiteral("erro desconhecido"));
}

// What a screen shows: the family's message, the text form of the others.
TEST(ErrosTest, ScreenTextOfAnError)
{
    Empresa existente;
    existente.id = 7;
    existente.razaoSocial = QStringLiteral("Beta ME");
    // The forms meet here: NetworkException shows its message without the class name,
    // FileChooserException shows both, and a std::runtime_error shows what(). A null pointer gives
    // an empty text, whereas the diagnostic text above reports it as unknown.
    const std::pair<std::exception_ptr, QString> casos[] = {
        {std::make_exception_ptr(NetworkException(QStringLiteral("Sem conexão."), QStringLiteral("REDE"))),
         QStringLiteral("Sem conexão.")},
        {std::make_exception_ptr(CnpjDuplicadoException(existente)),
         QStringLiteral("CNPJ já cadastrado para Beta ME (id 7).")},
        {std::make_exception_ptr(FileChooserException(QStringLiteral("sem painel"))),
         QStringLiteral("FileChooserException: sem painel")},
        {std::make_exception_ptr(std::runtime_error("falhou")), QStringLiteral("falhou")},
        {std::make_exception_ptr(42), QStringLiteral("Erro inesperado.")},
        {std::exception_ptr(), QString()},
    };
    for (const auto& [erro, texto] : casos)
        EXPECT_EQ(textoDoErro(erro), texto);
}

TEST(AppLoggerTest, ErrorWritesThreeLinesInDevelopmentBuilds)
{
    // Captures what the process writes to stderr until GetCapturedStderr() is called, so the log
    // calls must sit between the two.
    testing::internal::CaptureStderr();
    GetAppLogger::instance().info(QStringLiteral("[EmissaoService] emitir iniciado: tomadorId=7"));
    GetAppLogger::instance().error(QStringLiteral("[SefinService] falhou"),
                                   QStringLiteral("NetworkException: x"), QStringLiteral("#0 main"));
    GetAppLogger::instance().error(QStringLiteral("[SefinService] sem detalhe"));
    const std::string out = testing::internal::GetCapturedStderr();
    // The expected output has five lines: one from info(), three from the error() with details and
    // stack, and one from the error() without them, where no blank lines stand in for the missing
    // parts. With logging disabled the same calls must write nothing.
    if (GetAppLogger::enabled()) {
        EXPECT_EQ(out, "[EmissaoService] emitir iniciado: tomadorId=7\n"
                       "[ERROR] [SefinService] falhou\nNetworkException: x\n#0 main\n"
                       "[ERROR] [SefinService] sem detalhe\n");
    } else {
        EXPECT_EQ(out, "");
    }
}
