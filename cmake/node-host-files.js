// Under Node, the host's top-level folders mounted at their own paths and
// the host's working folder made the program's, so that a test given host
// paths reads them; /tmp stays the module's own, for temporary files.
Module['preRun'] = (Module['preRun'] || []).concat(function () {
  if (typeof process === 'undefined' || !process.versions || !process.versions.node) return;
  var fs = require('fs');
  fs.readdirSync('/').forEach(function (name) {
    var path = '/' + name;
    if (['dev', 'proc', 'sys', 'tmp'].indexOf(name) >= 0) return;
    try {
      if (!fs.statSync(path).isDirectory()) return;
      try { FS.mkdir(path); } catch (e) { /* there already */ }
      FS.mount(NODEFS, { root: path }, path);
    } catch (e) { /* not readable: left out */ }
  });
  FS.chdir(process.cwd());
});
