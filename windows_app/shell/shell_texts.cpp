#include "shell/shell_texts.h"

#include "core/ports.h"
#include "shell/control_window.h"
#include "win/tray.h"

std::string statusLabelText(bool paused, int64_t connCount) {
  if (paused) return "Durum:  [ PASİF ]  Bağlantı Duraklatıldı (Diğer Cihaz Kullanımda)";
  if (connCount <= 0) return "Durum:  [ ARANIYOR ]  Telefon Bekleniyor (Wi-Fi / USB)…";
  return "Durum:  [ BAĞLI - AKTİF ]  Telefon Bağlı (" + std::to_string(connCount) + " Cihaz)";
}

std::string ipLabelText(const std::string& ip, const std::vector<std::string>& otherLans) {
  std::string text = "Kablosuz Bağlantı (Wi-Fi IP):   " + ip + "   (Port: " + std::to_string(phonePort) + ")";
  for (const std::string& other : otherLans) text += "\r\nDiğer ağ:   " + other;
  return text;
}

std::string appLabelText(const std::string& appName, const std::string& subtitle, int64_t cpu, int64_t ram,
                         int64_t fps) {
  return "Aktif: " + appName + " (" + subtitle + ")  •  CPU: " + std::to_string(cpu) + "%  RAM: " +
         std::to_string(ram) + "%  " + std::to_string(fps) + " FPS";
}

std::string toggleButtonText(bool paused) {
  return paused ? "Bağlantıyı Başlat (Aktif Et)" : "Bağlantıyı Kes / Duraklat (Mac'e Geç)";
}

std::string autostartButtonText(bool enabled) {
  return enabled ? "Windows Başlangıcında Otomatik Çalıştır: AÇIK" : "Windows Başlangıcında Otomatik Çalıştır: KAPALI";
}

std::string trayTipText(bool paused, int64_t connCount, const std::string& ip) {
  if (paused) return "Bramblink • Duraklatıldı (" + ip + ")";
  if (connCount <= 0) return "Bramblink • Telefon Aranıyor (" + ip + ")";
  return "Bramblink • Telefon Bağlı (" + ip + ")";
}

std::vector<TrayMenuItem> trayMenuItems(bool paused, int64_t connCount, const std::string& ip, bool autostart,
                                        bool askNewPhones) {
  std::string status = paused           ? "Bramblink • Duraklatıldı (IP: " + ip + ")"
                       : connCount <= 0 ? "Bramblink • Telefon Aranıyor (IP: " + ip + ")"
                                        : "Bramblink • Telefon Bağlı (IP: " + ip + ")";
  return {
      {UINT{MF_GRAYED}, ID_TRAY_STATUS, std::move(status)},
      {MF_SEPARATOR, 0, ""},
      {MF_STRING, ID_TRAY_COPY_IP, "IP Adresini Kopyala (" + ip + ")"},
      {MF_STRING, ID_TRAY_OPEN_UI, "Bramblink Kontrol Panelini Aç"},
      {MF_STRING, ID_TRAY_TOGGLE, toggleButtonText(paused)},
      {MF_SEPARATOR, 0, ""},
      {autostart ? UINT{MF_CHECKED} : UINT{MF_STRING}, ID_TRAY_AUTOSTART, "Windows Başlangıcında Otomatik Çalıştır"},
      {askNewPhones ? UINT{MF_CHECKED} : UINT{MF_STRING}, ID_TRAY_ASK_NEW_PHONES, "Yeni Telefonlara Sor"},
      {MF_STRING, ID_TRAY_FORGET_PHONES, "Tanınan Telefonları Unut"},
      {MF_SEPARATOR, 0, ""},
      {MF_STRING, ID_TRAY_OPEN_LOG, "Günlüğü Aç"},
      {MF_STRING, ID_TRAY_CHECK, "Bağlantıyı Denetle"},
      {MF_STRING, ID_TRAY_QUIT, "Çıkış (Bramblink Kapat)"},
  };
}

std::string approvalPromptText(const std::string& ip, const std::string& mac) {
  std::string text = "Bir telefon bu bilgisayarı kontrol etmek istiyor:\r\n" + ip;
  if (!mac.empty()) text += "  (MAC: " + mac + ")";
  return text;
}
