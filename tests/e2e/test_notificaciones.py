"""Notifications from the web application in the real shell: what reaches the desktop's
notification server, a click that brings the window back and tells the page where to go, and a
server that is not there."""

import json
import re
import unittest

import arnes
from arnes import PRELUDIO, PruebaE2E, esperar

TITULO = 'Pedido <7> & "listo"'
MENSAJE = "Total < 10 & \"ok\" 'sí'"
NO_MOSTRADA = "Windows no mostró la notificación: Windows API error: "

# The page listens first, then notifies, and reports both the command's outcome and every event
# it hears to the server that served it.
PAGINA = """<!doctype html><meta charset="utf-8"><title>app</title><script>
""" + PRELUDIO + """
(async () => {
  await cascaron.escuchar("morvela:navegar", (evento) => informar("navegar", evento.payload));
  await informar("notificar", await llamar("notificar", __ARGUMENTOS__));
})();
</script>"""

# An oversized notification first, then an ordinary one; the page reports each outcome and
# builds the long text itself, so that nothing of that size passes through the test's server.
PAGINA_LARGA = """<!doctype html><meta charset="utf-8"><title>app</title><script>
""" + PRELUDIO + """
(async () => {
  await informar("larga", await llamar("notificar", { titulo: "t", mensaje: "n".repeat(40 << 20), url: null }));
  await informar("normal", await llamar("notificar", { titulo: "T", mensaje: "M", url: "/despues" }));
})();
</script>"""


class PruebaNotificaciones(PruebaE2E):
    def abrir_pagina(self, pagina):
        self.abrir_en_la_app(pagina, log=None)
        return self.esperar_ventana("Morvela Lite")

    def notificar_desde_la_app(self, argumentos):
        return self.abrir_pagina(PAGINA.replace("__ARGUMENTOS__", json.dumps(argumentos)))

    def test_la_notificacion_llega_al_servidor_y_su_clic_trae_la_ventana_con_su_direccion(self):
        ventana = self.notificar_desde_la_app({"titulo": TITULO, "mensaje": MENSAJE, "url": "/pedidos/7?vista=1"})
        self.assertEqual(self.informes("notificar"), [{"ok": True, "valor": None}])

        [notificacion] = self.falsos.notificaciones()
        self.assertEqual(notificacion["app_name"], arnes.ID_APLICACION)
        self.assertEqual(notificacion["summary"], TITULO)
        # The fake server shows bodies as plain text: the page's text reaches it as it was written.
        self.assertEqual(notificacion["body"], MENSAJE)
        self.assertIn("default", notificacion["actions"][::2])

        # Xvfb has no window manager to minimise a window; an iconified window is an unmapped one.
        self.xdotool("windowunmap", "--sync", ventana)
        self.assertNotIn(ventana, self.ventanas("Morvela Lite"))
        self.falsos.emitir_accion(notificacion["id"], "default")
        esperar(lambda: ventana in self.ventanas("Morvela Lite"), mensaje="la ventana no volvió a mostrarse")
        self.assertEqual(self.informes("navegar"), ["/pedidos/7?vista=1"])

    def test_el_cuerpo_se_escapa_solo_para_un_servidor_que_lee_marcado(self):
        self.servir_pagina(PAGINA.replace("__ARGUMENTOS__", json.dumps({"titulo": TITULO, "mensaje": MENSAJE})))
        casos = (
            (["actions", "body", "body-markup"], "Total &lt; 10 &amp; &quot;ok&quot; &apos;sí&apos;"),
            (["actions", "body", "body-hyperlinks"], MENSAJE),
        )
        for capacidades, cuerpo in casos:
            with self.subTest(capacidades=capacidades):
                self.falsos._control("FijarCapacidades", capacidades)
                antes = len(self.falsos.notificaciones())
                cascaron = self.iniciar_cascaron()
                esperar(lambda: len(self.falsos.notificaciones()) > antes, mensaje="ninguna notificación nueva")
                self.assertEqual(self.falsos.notificaciones()[-1]["body"], cuerpo)
                self.assertEqual(self.falsos.notificaciones()[-1]["summary"], TITULO)
                cascaron.detener()

    def test_un_mensaje_de_40_mib_se_rechaza_y_el_cascaron_sigue_notificando(self):
        # 40 MiB is more than the bus carries in one message: sent, the bus would close the
        # connection and the process would end with it.
        self.abrir_pagina(PAGINA_LARGA)
        cascaron = self.cascaron

        # The report's wait fails at once should the shell end first.
        self.assertEqual(self.informes("larga"), [{
            "ok": False, "error": NO_MOSTRADA + "The size of the notification content is too large. (0x803E0115)"}])
        self.assertEqual(self.informes("normal"), [{"ok": True, "valor": None}])
        self.assertIsNone(cascaron.codigo)
        [notificacion] = self.falsos.notificaciones()
        self.assertEqual((notificacion["summary"], notificacion["body"]), ("T", "M"))

    def test_sin_servidor_de_notificaciones_la_promesa_se_rechaza(self):
        # The bus starts no services: with the fake server gone, Notify has nobody to reach.
        self.falsos.detener()
        self.notificar_desde_la_app({"titulo": "T", "mensaje": "M", "url": None})
        [salida] = self.informes("notificar")
        self.assertFalse(salida["ok"])
        self.assertTrue(salida["error"].startswith(NO_MOSTRADA), salida["error"])
        self.assertRegex(salida["error"], re.compile(r"\S \(0x[0-9A-F]{8}\)$"))


if __name__ == "__main__":
    unittest.main()
