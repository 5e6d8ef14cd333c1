"""What zelmio.diagram does today, on the real .NET runtime with the stand-in
interop assembly."""
import io

import zelmio.diagram as diagram
from zelmio_standin import control


def show_tree(module, indent=""):
    print(indent + module.__name__)
    for name in sorted(vars(module)):
        value = getattr(module, name)
        if type(value) is type(module) and value.__name__.startswith(module.__name__ + "."):
            show_tree(value, indent + "  ")


print("zelmio.diagram", diagram.VERSION, "(backward compatible down to %s)"
      % diagram._BACKWARD_COMPATIBILITY_THRESHOLD)
print(repr(diagram.VERSION), "hash", hash(diagram.VERSION))
print()
print("Module tree:")
show_tree(diagram)
print()
print(".NET runtime", control.runtime_version(), "| domain:", control.domain_name())
for key, value in control.domain_properties():
    print("  %s = %r" % (key, value))
print()
print("Enums:", repr(diagram.SaveFileFormat.VSDX),
      "| BOOL members:", [member.name for member in diagram.BOOL])
print()
control.clear_call_log()
doc = diagram.Diagram("drawing.vsdx")
print("Opened:", doc, "| its managed type:", doc.get_type().full_name)
doc.doc_lang_id = 1033
print("doc_lang_id =", doc.doc_lang_id, "| pages:", type(doc.pages).__name__)
doc.save("drawing.pdf", diagram.SaveFileFormat.PDF)
try:
    doc.save(42)
except TypeError as error:
    print("save(42) -> TypeError with one text per overload:")
    for text in error.args[0]:
        print("   ", text)
with doc:
    pass
print()
stream = io.BytesIO()
doc.save(stream, diagram.SaveFileFormat.VSDX)
print("save(io.BytesIO(), VSDX): managed code wrote %d bytes:" % len(stream.getvalue()))
for line in stream.getvalue().decode().splitlines():
    print("   ", line)
stream.seek(0)
print("Diagram(stream) reads them back: doc_lang_id =", diagram.Diagram(stream).doc_lang_id)
try:
    diagram.Diagram(io.BytesIO(b"not a document"))
except RuntimeError as error:
    print("A managed exception surfaces:", error)
print()
print("What reached the managed side:")
for line in control.call_log():
    print("   ", line)
print()
print("Pages, masters and shapes:")
doc = diagram.Diagram("drawing.vsdx")
pages, masters = doc.pages, doc.masters
control.clear_call_log()
# The collections' own look-ups (iteration and len() come with the list adapters).
page = pages.get_page(0)
page.name = "Overview"
print("  page 0:", page, "| named", repr(page.name), "| found by name:", pages.get_page("Overview"))
print("  master 'Box' exists:", masters.is_exist("Box"), "| master 1:", masters.get_master(1),
      "| shortcuts:", type(masters.master_shortcuts).__name__)
# The stand-in returns defaults; give the new shapes ids as a document would.
for entry, shape_id in (("call_003_AddShape", 1), ("call_000_DrawEllipse", 2), ("call_002_AddShape", 3)):
    control.script_result("TlmNs_Zelmio.TlmNs_Diagram.TlmCs_Page_D86D7C46." + entry, shape_id)
box = page.add_shape(1.0, 1.0, 2.0, 1.0, "Box")
circle = page.draw_ellipse(4.0, 1.0, 1.0, 1.0)
connector = page.add_shape(2.5, 1.0, "Dynamic connector")
page.connect_shapes_via_connector(box, "Right", circle, "Left", connector)
print("  shapes %d and %d joined by connector %d" % (box, circle, connector))
# A cell: the no-fill flag of a geometry section.
section = diagram.Geom()
section.no_fill = diagram.BoolValue(diagram.BOOL.TRUE, diagram.MeasureConst.BOOL)
page.view_scale = 1.5
try:
    page.view_scale = 2
except TypeError as error:
    print("  page.view_scale = 2 ->", error)
doc.save("overview.pdf", diagram.SaveFileFormat.PDF)
with pages:
    pass  # disposes the managed collection; the handle lives on until the object goes
print("  what reached the managed side:")
for line in control.call_log():
    if not line.startswith(("ObjectHost.ToString", "ExchangeHost.")):
        print("   ", line)
print()
print("Collections are lists, options come from the submodules, lists pass as arrays:")
doc = diagram.Diagram()
pages = doc.pages
for name in ("Intro", "Overview", "Details"):
    page = diagram.Page()
    page.name = name
    pages.append(page)
print("  pages:", [p.name for p in pages], "| reversed:", [p.name for p in pages[::-1]])
del pages[0]
print("  after del pages[0]:", len(pages), "pages, the first", repr(pages[0].name))
options = diagram.saving.PdfSaveOptions()
options.page_count = len(pages)
stream = io.BytesIO()
doc.save(stream, options)
print("  save(stream, PdfSaveOptions) wrote:", stream.getvalue().decode().splitlines()[1:])
control.clear_call_log()
diagram.FontConfigs.set_font_substitutes("Arial", ["Liberation Sans", "DejaVu Sans"])
print("  a list for a String[] parameter, read by managed code item by item:")
for line in control.call_log():
    if "Items" in line or "SetFontSubstitutes" in line:
        print("   ", line)
print()
print("PyInstaller hook folders:")
for folder in diagram.get_pyinstaller_hook_dirs():
    print("  " + folder)
