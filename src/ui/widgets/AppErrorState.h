#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

// Something failed: an error icon, the message and, only when both a label
// and an action are given, a filled retry button.
// Children: "errorStateIcone", "errorStateMensagemLabel", "errorStateButton".
class AppErrorState final : public QWidget
{
    Q_OBJECT
public:
    explicit AppErrorState(const QString& mensagem, const std::optional<QString>& rotuloRetry = std::nullopt,
                           std::function<void()> retry = {}, QWidget* parent = nullptr);
};
