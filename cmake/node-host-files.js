// Under Node, the host's top-level folders mounted at their own paths and
// the host's working folder made the program's, so that a test given host
// paths reads them. /tmp itself stays the module's own, for temporary files
// (the tests name theirs per process, which would clash between processes
// sharing the host's /tmp), but the host's folders in it are mounted too:
// a checkout or a build under /tmp works as well as anywhere else.
Module['preRun'] = (Module['preRun'] || []).concat(function () {
  if (typeof process === 'undefined' || !process.versions || !process.versions.node) return;
  var fs = require('fs');
  function mountFolders(parent, skip) {
    fs.readdirSync(parent === '' ? '/' : parent).forEach(function (name) {
      var path = parent + '/' + name;
      if (skip.indexOf(name) >= 0) return;
      try {
        if (!fs.statSync(path).isDirectory()) return;
        try { FS.mkdir(path); } catch (e) { /* there already */ }
        FS.mount(NODEFS, { root: path }, path);
      } catch (e) { /* not readable: left out */ }
    });
  }
  mountFolders('', ['dev', 'proc', 'sys', 'tmp']);
  try { mountFolders('/tmp', []); } catch (e) { /* no host /tmp to read */ }
  FS.chdir(process.cwd());
});
