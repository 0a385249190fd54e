#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

// Nothing to show yet: a grey icon, the title, the optional message and, only
// when both a label and an action are given, an outlined button.
// Children: "emptyStateIcone", "emptyStateTituloLabel", "emptyStateMensagemLabel",
// "emptyStateButton".
class AppEmptyState final : public QWidget
{
    Q_OBJECT
public:
    AppEmptyState(const QString& icone, const QString& titulo,
                  const std::optional<QString>& mensagem = std::nullopt,
                  const std::optional<QString>& rotuloAcao = std::nullopt, std::function<void()> acao = {},
                  QWidget* parent = nullptr);
};
