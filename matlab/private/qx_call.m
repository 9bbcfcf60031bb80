function varargout = qx_call(varargin)
% The gateway's call, with its errors raised as the library's message alone
% (Octave puts the MEX file's name in front of a MEX file's messages).
  try
    [varargout{1:nargout}] = qxmex(varargin{:});
  catch err
    msg = err.message;
    if strncmp(msg, 'qxmex: ', 7)
      msg = msg(8:end);
    end
    error(err.identifier, '%s', msg);
  end
end
