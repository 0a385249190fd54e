#include "core/errors/AppException.h"
#include "data/repositories/CnpjDuplicadoException.h"
#include "core/logging/AppLogger.h"

#include <gtest/gtest.h>

TEST(ErrosTest, TextFormIsClassNameColonMessage)
{
    const std::vector<std::pair<std::function<void()>, QString>> cases{
        {[] { throw NotaStatusException(QStringLiteral("Nota Autorizada não pode ser alterada."),
                                        QStringLiteral("STATUS_TERMINAL")); },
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
    EXPECT_EQ(ex.toString(), QStringLiteral("CNPJ já cadastrado para Ação & Cia Ltda (id 4)."));
    EXPECT_EQ(ex.existente().id, 4);
}

TEST(AppLoggerTest, ErrorWritesThreeLinesInDevelopmentBuilds)
{
    testing::internal::CaptureStderr();
    GetAppLogger::instance().info(QStringLiteral("[EmissaoService] emitir iniciado: tomadorId=7"));
    GetAppLogger::instance().error(QStringLiteral("[SefinService] falhou"), QStringLiteral("NetworkException: x"),
                                   QStringLiteral("#0 main"));
    GetAppLogger::instance().error(QStringLiteral("[SefinService] sem detalhe"));
    const std::string out = testing::internal::GetCapturedStderr();
    if (GetAppLogger::enabled()) {
        EXPECT_EQ(out, "[EmissaoService] emitir iniciado: tomadorId=7\n"
                       "[ERROR] [SefinService] falhou\nNetworkException: x\n#0 main\n"
                       "[ERROR] [SefinService] sem detalhe\n");
    } else {
        EXPECT_EQ(out, "");
    }
}
