"""What zelmio.diagram does today, against the stand-in runtime."""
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
print("Runtime domain:", control.domain_name())
for key, value in control.domain_properties():
    print("  %s = %r" % (key, value))
print()
handle = control.new_object("Zelmio.Diagram.Diagram", "Diagram: untitled.vsdx")
print("A managed object's string form:", repr(control.object_to_string(handle)))
print()
print("PyInstaller hook folders:")
for folder in diagram.get_pyinstaller_hook_dirs():
    print("  " + folder)
