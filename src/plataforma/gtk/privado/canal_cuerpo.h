// The body of a call that came over the command channel: a memory file that its sender sealed,
// so that its length is known before a byte is read and nothing can change it while it is read
// or while it is used. It is read where it lies, through a read-only mapping, and its long plain
// texts stay there: a file's Base64 text reaches the command without a copy. Main thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/resultado.h"

namespace plataforma::gtk::detalle {

// A sealed memory file's whole text. A long one is the file's own pages, mapped read-only for as
// long as this lives; the seals make that safe, since no page of it can change or go meanwhile.
// A short one, all that an ordinary call sends, is read into a string of its own, which costs
// fewer system calls and page faults than a mapping.
class CuerpoSellado {
 public:
  explicit CuerpoSellado(std::string corto) : corto_(std::move(corto)), datos_(corto_.data()), largo_(corto_.size()) {}
  CuerpoSellado(const char* mapa, std::size_t largo) : datos_(mapa), largo_(largo), mapeado_(true) {}
  CuerpoSellado(const CuerpoSellado&) = delete;
  CuerpoSellado& operator=(const CuerpoSellado&) = delete;
  ~CuerpoSellado();

  std::string_view texto() const { return {datos_, largo_}; }

 private:
  std::string corto_;
  const char* datos_;
  std::size_t largo_;
  bool mapeado_ = false;
};

// The body handed over as a sealed memory file of at most `tope` bytes; what is wrong with any
// other is said as an argument error of `comando`. The descriptor stays the caller's and may be
// closed at once.
base::Resultado<std::shared_ptr<const CuerpoSellado>> leer_cuerpo_sellado(int fd, const std::string& comando,
                                                                          std::size_t tope);

// The arguments in such a body: an object when it is empty, an argument error when it is not
// JSON text or is nested too deep. The long plain texts of its outermost members stay in `cuerpo`, which must then outlive
// the value; a call of the layer's own facilities, which may hand a value on as it is, gets
// every text as a copy of its own.
base::Resultado<nlohmann::json> argumentos_sellados(const CuerpoSellado& cuerpo, const std::string& comando);

}  // namespace plataforma::gtk::detalle
