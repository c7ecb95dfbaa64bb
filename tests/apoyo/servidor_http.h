// A plain-HTTP loopback server for the integration tests: what a redirect away from https would
// lead to. It answers every GET with one body, counts what it was asked, and serves on a thread
// of its own until it is destroyed. peticiones() may be called from any thread.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace morvela::pruebas {

class ServidorHttp {
 public:
  explicit ServidorHttp(std::string cuerpo) {
    servidor_.Get(".*", [this, cuerpo](const httplib::Request&, httplib::Response& respuesta) {
      ++peticiones_;
      respuesta.set_content(cuerpo, "application/octet-stream");
    });
    puerto_ = servidor_.bind_to_any_port("127.0.0.1");
    if (puerto_ <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
    hilo_ = std::thread([this] { servidor_.listen_after_bind(); });
    while (!servidor_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ServidorHttp() {
    servidor_.stop();
    hilo_.join();
  }
  ServidorHttp(const ServidorHttp&) = delete;
  ServidorHttp& operator=(const ServidorHttp&) = delete;

  std::string url(const std::string& ruta) const { return "http://127.0.0.1:" + std::to_string(puerto_) + ruta; }
  int peticiones() const { return peticiones_; }

 private:
  httplib::Server servidor_;
  std::thread hilo_;
  int puerto_ = 0;
  std::atomic<int> peticiones_{0};
};

}  // namespace morvela::pruebas
